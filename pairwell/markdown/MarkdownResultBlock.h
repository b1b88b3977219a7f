#pragma once

// Markdown cut into display blocks: one text block per non-blank line, fenced
// code, pipe tables and small bar charts written as JSON in a "chart" fence.
// Not CommonMark: lines are never merged into paragraphs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pairwell {

// The opening line of a fenced code block.
struct PlanCodeFence
{
    char marker = '`'; // '`' or '~'
    std::size_t length = 3;
    std::string info; // trimmed and lower-cased; "" when absent

    // Any indentation; a run of at least three of one marker, then anything.
    static std::optional<PlanCodeFence> open(std::string_view line);
    // A run of the marker at least as long as the opening one, and nothing after it.
    bool closes(std::string_view line) const;

    friend bool operator==(const PlanCodeFence &, const PlanCodeFence &) = default;
};

struct MarkdownResultBlock
{
    enum class ColumnAlignment { leading, center, trailing };

    struct Text
    {
        std::string line; // as written, without its line break
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Code
    {
        std::string text; // lines joined by "\n"; may be empty
        friend bool operator==(const Code &, const Code &) = default;
    };
    struct Table
    {
        static constexpr std::size_t maxColumns = 10;
        static constexpr std::size_t maxRows = 80;
        static constexpr std::size_t maxCellUnits = 2'000;

        std::vector<std::string> header;            // 2 to 10 trimmed cells
        std::vector<std::vector<std::string>> rows; // each as wide as the header
        std::vector<ColumnAlignment> alignment;     // one per column
        friend bool operator==(const Table &, const Table &) = default;
    };
    struct Chart
    {
        struct Point
        {
            std::string label;
            double value = 0;
            friend bool operator==(const Point &, const Point &) = default;
        };

        static constexpr std::size_t maxSourceBytes = 12'288;
        static constexpr std::size_t maxPoints = 16;

        std::string title;
        std::string unit;
        std::vector<Point> values;

        // The chart a "chart" fence holds, or none when its JSON is not a valid chart.
        static std::optional<Chart> fromSource(std::string_view source);
        // Non-blank, at most `limit` UTF-16 units, no control character.
        static bool validLabel(std::string_view text, std::size_t limit);

        friend bool operator==(const Chart &, const Chart &) = default;
    };

    std::variant<Text, Code, Table, Chart> content;

    // The blocks of a Markdown text in source order; never fails. Malformed
    // tables stay text lines, invalid charts stay code, an unclosed fence
    // becomes code with everything after it.
    static std::vector<MarkdownResultBlock> parse(std::string_view markdown);

    friend bool operator==(const MarkdownResultBlock &, const MarkdownResultBlock &) = default;
};

namespace markdown {
// Lines split at every line break (CR LF counts once; a lone CR, VT, FF,
// U+0085, U+2028 and U+2029 each end a line). A final line break leaves a
// final empty line.
std::vector<std::string_view> splitLines(std::string_view text);
} // namespace markdown

} // namespace pairwell
