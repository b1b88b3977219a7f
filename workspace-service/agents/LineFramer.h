#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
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

    // Hands each line to `take(text, tooLong)` as it is found, without a
    // copy of its own: the view lasts until `take` returns. An over-long
    // line's text is its first 200 bytes.
    template <class Take> void read(std::string_view bytes, Take &&take);
    // The stream ended: an unfinished last line, if any, is handed up as it is.
    template <class Take> void readEnd(Take &&take);

    // The same, the lines kept.
    std::vector<Line> append(std::string_view bytes);
    std::vector<Line> finish();

    std::size_t maxLineBytes() const { return m_maxLineBytes; }

private:
    // Drops the line's "\r"; false when what is left is blank.
    static bool trimmed(std::string_view &line);

    std::size_t m_maxLineBytes;
    std::string m_buffer;
    bool m_skipping = false; // inside an over-long line, up to its newline
};

template <class Take> void LineFramer::read(std::string_view bytes, Take &&take)
{
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        if (m_skipping) {
            if (newline == std::string_view::npos)
                return;
            m_skipping = false;
        } else if (m_buffer.size() + piece.size() > m_maxLineBytes) {
            take(std::string_view(m_buffer).substr(0, 200), true);
            m_buffer.clear();
            m_skipping = newline == std::string_view::npos;
            if (m_skipping)
                return;
        } else if (newline == std::string_view::npos) {
            m_buffer.append(piece);
            return;
        } else if (m_buffer.empty()) {
            if (std::string_view line = piece; trimmed(line))
                take(line, false);
        } else {
            m_buffer.append(piece);
            if (std::string_view line = m_buffer; trimmed(line))
                take(line, false);
            m_buffer.clear();
        }
        bytes.remove_prefix(newline + 1);
    }
}

template <class Take> void LineFramer::readEnd(Take &&take)
{
    if (std::string_view line = m_buffer; !m_skipping && !line.empty() && trimmed(line))
        take(line, false);
    m_buffer.clear();
    m_skipping = false;
}

} // namespace quillmere::agents
