#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairwell {

// Cuts a byte stream into lines ended by a single "\n". Bytes of an unfinished
// last line are kept for the next `append`, and the search resumes where the
// last one stopped, so a long line that arrives in many chunks is scanned
// once. There is no limit on the length of a line: the peer is our own
// service. A "\r" before the newline stays part of the line.
class ServiceLineBuffer
{
public:
    static constexpr char newline = '\n';

    // Appends bytes and returns the lines they complete, in order, each
    // without its newline (two newlines in a row give an empty line).
    std::vector<std::string> append(std::string_view bytes);
    // The same, adding the lines to `lines` (kept by the caller across calls
    // to reuse its storage).
    void append(std::string_view bytes, std::vector<std::string> &lines);

    // Bytes received and not yet returned as a line.
    const std::string &buffer() const { return m_buffer; }
    // Hands over the unfinished line's bytes, uncopied, for a reader that
    // gathers the rest of it elsewhere; the buffer is empty afterwards.
    std::string takeUnfinished()
    {
        m_scannedCount = 0;
        return std::exchange(m_buffer, std::string());
    }
    // How many leading bytes of `buffer()` are known to hold no newline.
    std::size_t scannedCount() const { return m_scannedCount; }

private:
    std::string m_buffer;
    std::size_t m_scannedCount = 0;
};

} // namespace pairwell
