#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::agents {

// Cuts an agent's stdout into lines. Only "\n" ends a line, and it never
// occurs inside a UTF-8 sequence, so a character split across two reads is
// whole again in its line. A "\r" before the newline is dropped and blank
// lines are skipped. A line longer than the cap is not kept: it is reported
// once as too long and its bytes are dropped up to its newline, so a runaway
// agent cannot grow the buffer without bound.
class LineFramer
{
public:
    struct Line
    {
        std::string text;
        bool tooLong = false;

        friend bool operator==(const Line &, const Line &) = default;
    };

    explicit LineFramer(std::size_t maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    std::vector<Line> append(std::string_view bytes);
    // The stream ended: an unfinished last line, if any, is handed up as it is.
    std::vector<Line> finish();

    std::size_t maxLineBytes() const { return m_maxLineBytes; }

private:
    void complete(std::string_view line, std::vector<Line> &out);

    std::size_t m_maxLineBytes;
    std::string m_buffer;
    bool m_skipping = false; // inside an over-long line, up to its newline
};

} // namespace quillmere::agents
