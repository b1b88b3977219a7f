#include "workspace-service/SkillFrontMatter.h"

#include "pairwell/json/Utf8.h"

namespace quillmere::workspace {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A plain, single-quoted or double-quoted scalar on one line; none for a
// value this reader does not take (block scalars, flow collections, an
// unclosed quote, an escape it does not know).
std::optional<std::string> scalar(std::string_view raw)
{
    raw = trim(raw);
    if (raw.empty())
        return std::string();
    const char first = raw.front();
    if (first == '"') {
        std::string out;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '"')
                return trim(raw.substr(i + 1)).empty() ? std::optional(out) : std::nullopt;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (++i == raw.size())
                return std::nullopt;
            switch (raw[i]) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    if (first == '\'') {
        std::string out;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            if (raw[i] != '\'') {
                out.push_back(raw[i]);
                continue;
            }
            if (i + 1 < raw.size() && raw[i + 1] == '\'') {
                out.push_back('\'');
                ++i;
                continue;
            }
            return trim(raw.substr(i + 1)).empty() ? std::optional(out) : std::nullopt;
        }
        return std::nullopt;
    }
    if (first == '|' || first == '>' || first == '[' || first == '{' || first == '&' || first == '*' || first == '!')
        return std::nullopt;
    // A comment ends a plain value.
    if (const auto hash = raw.find(" #"); hash != std::string_view::npos)
        raw = trim(raw.substr(0, hash));
    return std::string(raw);
}

} // namespace

std::optional<SkillFrontMatter> readSkillFrontMatter(std::string_view text)
{
    if (text.size() > kMaxSkillFile || !pairwell::json::isValidUtf8(text))
        return std::nullopt;
    const std::size_t size = text.size();
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const auto nextLine = [&text]() -> std::optional<std::string_view> {
        if (text.empty())
            return std::nullopt;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    };
    const auto opening = nextLine();
    if (!opening || trim(*opening) != "---")
        return std::nullopt;
    std::optional<std::string> name, description;
    while (const auto line = nextLine()) {
        if (trim(*line) == "---") {
            if (!name || !description || name->empty())
                return std::nullopt;
            return SkillFrontMatter{
                .name = std::move(*name), .description = std::move(*description), .bodyOffset = size - text.size()};
        }
        // Nested lines, list items and comments belong to keys not read here.
        if (line->empty() || line->front() == ' ' || line->front() == '\t' || line->front() == '#'
            || line->front() == '-')
            continue;
        const auto colon = line->find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trim(line->substr(0, colon));
        std::optional<std::string> *slot = key == "name" ? &name : key == "description" ? &description : nullptr;
        if (!slot)
            continue;
        auto value = scalar(line->substr(colon + 1));
        if (!value || value->size() > kMaxFrontMatterValue || slot->has_value())
            return std::nullopt;
        *slot = std::move(value);
    }
    return std::nullopt;
}

} // namespace quillmere::workspace
