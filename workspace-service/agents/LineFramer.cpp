#include "workspace-service/agents/LineFramer.h"

namespace quillmere::agents {

std::vector<LineFramer::Line> LineFramer::append(std::string_view bytes)
{
    std::vector<Line> out;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        if (m_skipping) {
            if (newline == std::string_view::npos)
                return out;
            m_skipping = false;
        } else if (m_buffer.size() + piece.size() > m_maxLineBytes) {
            out.push_back(Line{.text = m_buffer.substr(0, 200), .tooLong = true});
            m_buffer.clear();
            m_skipping = newline == std::string_view::npos;
            if (m_skipping)
                return out;
        } else if (newline == std::string_view::npos) {
            m_buffer.append(piece);
            return out;
        } else if (m_buffer.empty()) {
            complete(piece, out);
        } else {
            m_buffer.append(piece);
            complete(m_buffer, out);
            m_buffer.clear();
        }
        bytes.remove_prefix(newline + 1);
    }
    return out;
}

std::vector<LineFramer::Line> LineFramer::finish()
{
    std::vector<Line> out;
    if (!m_skipping && !m_buffer.empty())
        complete(m_buffer, out);
    m_buffer.clear();
    m_skipping = false;
    return out;
}

void LineFramer::complete(std::string_view line, std::vector<Line> &out)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos)
        return;
    out.push_back(Line{.text = std::string(line), .tooLong = false});
}

} // namespace quillmere::agents
