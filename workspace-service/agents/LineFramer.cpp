#include "workspace-service/agents/LineFramer.h"

namespace quillmere::agents {

std::vector<LineFramer::Line> LineFramer::append(std::string_view bytes)
{
    std::vector<Line> out;
    read(bytes, [&](std::string_view text, bool tooLong) {
        out.push_back(Line{.text = std::string(text), .tooLong = tooLong});
    });
    return out;
}

std::vector<LineFramer::Line> LineFramer::finish()
{
    std::vector<Line> out;
    readEnd([&](std::string_view text, bool tooLong) {
        out.push_back(Line{.text = std::string(text), .tooLong = tooLong});
    });
    return out;
}

bool LineFramer::trimmed(std::string_view &line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line.find_first_not_of(" \t") != std::string_view::npos;
}

} // namespace quillmere::agents
