#include "workspace-service/agents/ChangeText.h"

#include "workspace-service/agents/JsonLine.h"

#include <algorithm>

namespace quillmere::agents {

namespace {

constexpr int kContext = 3;

std::size_t newlines(std::string_view text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// The start of the line `lines` lines before the one starting at `at`.
std::size_t linesBack(std::string_view text, std::size_t at, int lines)
{
    for (; lines > 0 && at > 0; --lines) {
        const std::size_t previous = at >= 2 ? text.rfind('\n', at - 2) : std::string_view::npos;
        at = previous == std::string_view::npos ? 0 : previous + 1;
    }
    return at;
}

// The end of the line `lines` lines after `at` (a line start).
std::size_t linesForward(std::string_view text, std::size_t at, int lines)
{
    for (; lines > 0 && at < text.size(); --lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return at;
}

// "12,7": the first line and the count; a hunk of no lines names the line
// before it, as diff does.
std::string range(std::size_t linesBefore, std::size_t count)
{
    return std::to_string(count ? linesBefore + 1 : linesBefore) + "," + std::to_string(count);
}

class Hunk
{
public:
    Hunk(std::string start, std::size_t max) : m_text(std::move(start)), m_max(max) {}

    // Each line of `text` with `mark` before it, until the text is full.
    void lines(char mark, std::string_view text)
    {
        for (std::size_t at = 0; at < text.size() && !full();) {
            const std::size_t end = text.find('\n', at);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            m_text += mark;
            append(text.substr(at, stop - at));
            m_text += '\n';
            if (end == std::string_view::npos)
                m_text += "\\ No newline at end of file\n";
            at = stop + 1;
        }
    }

    std::string text() && { return capped(std::move(m_text), m_max); }

private:
    bool full() const { return m_text.size() > m_max; }
    void append(std::string_view piece) { m_text.append(piece.substr(0, m_max + 1 - std::min(m_max + 1, m_text.size()))); }

    std::string m_text;
    std::size_t m_max;
};

} // namespace

std::string changeText(std::string_view path, std::string_view before, std::string_view after, std::size_t max)
{
    std::string head(path);
    head += '\n';
    // The lines both begin with, up to the line that holds the first difference.
    const auto differ = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
    const std::size_t same = std::size_t(differ.first - before.begin());
    const std::size_t lineStart = same == 0 ? 0 : before.rfind('\n', same - 1) + 1;
    if (same == before.size() && same == after.size())
        return capped(std::move(head), max);
    // The lines both end with, not reaching back past that line.
    std::size_t tail = 0;
    const std::size_t room = std::min(before.size(), after.size()) - lineStart;
    while (tail < room && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    std::size_t skip = 0; // into the common tail, to a line start in both
    const std::size_t beforeTail = before.size() - tail, afterTail = after.size() - tail;
    const auto startsLine = [lineStart](std::string_view text, std::size_t at) {
        return at == lineStart || text[at - 1] == '\n';
    };
    if (!startsLine(before, beforeTail) || !startsLine(after, afterTail)) {
        const std::size_t end = before.find('\n', beforeTail);
        skip = end == std::string_view::npos ? tail : end + 1 - beforeTail;
    }
    const std::size_t removedEnd = beforeTail + skip, addedEnd = afterTail + skip;

    const std::size_t from = linesBack(before, lineStart, kContext);
    const std::size_t to = linesForward(before, removedEnd, kContext);
    const std::size_t toAfter = addedEnd + (to - removedEnd);
    const std::size_t linesBeforeHunk = newlines(before.substr(0, from));
    const auto count = [](std::string_view text) {
        return newlines(text) + (!text.empty() && text.back() != '\n' ? 1 : 0);
    };
    head += "@@ -" + range(linesBeforeHunk, count(before.substr(from, to - from))) + " +"
            + range(linesBeforeHunk, count(after.substr(from, toAfter - from))) + " @@\n";
    Hunk hunk(std::move(head), max);
    hunk.lines(' ', before.substr(from, lineStart - from));
    hunk.lines('-', before.substr(lineStart, removedEnd - lineStart));
    hunk.lines('+', after.substr(lineStart, addedEnd - lineStart));
    hunk.lines(' ', before.substr(removedEnd, to - removedEnd));
    return std::move(hunk).text();
}

} // namespace quillmere::agents
