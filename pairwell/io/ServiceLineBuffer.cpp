#include "pairwell/io/ServiceLineBuffer.h"

#include <cstring>

namespace pairwell {

std::vector<std::string> ServiceLineBuffer::append(std::string_view bytes)
{
    std::vector<std::string> lines;
    append(bytes, lines);
    return lines;
}

void ServiceLineBuffer::append(std::string_view bytes, std::vector<std::string> &lines)
{
    m_buffer.append(bytes);
    const char *const begin = m_buffer.data();
    const char *const end = begin + m_buffer.size();
    const char *lineStart = begin;
    const char *from = begin + m_scannedCount;
    while (from < end) {
        const auto *found = static_cast<const char *>(std::memchr(from, newline, static_cast<std::size_t>(end - from)));
        if (!found)
            break;
        lines.emplace_back(lineStart, found);
        lineStart = found + 1;
        from = lineStart;
    }
    // Only the unfinished line moves to the front, once per call, however
    // many lines the chunk completed.
    m_buffer.erase(0, static_cast<std::size_t>(lineStart - begin));
    m_scannedCount = m_buffer.size();
}

} // namespace pairwell
