#include "workspace-service/FrontMatter.h"

#include "pairwell/json/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quillmere::workspace {

namespace {

using pairwell::json::utf8BoundaryBefore;
using pairwell::json::wellFormedUtf8;

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmedView(std::string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Line breaks and runs of blanks become one space; the value is trimmed,
// made well-formed and cut to its limit.
std::string finished(std::string_view raw)
{
    std::string out;
    out.reserve(std::min(raw.size(), kFrontMatterValueLimit));
    bool space = false;
    for (const char c : raw) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
        if (out.size() > kFrontMatterValueLimit)
            break;
    }
    out = wellFormedUtf8(out);
    if (out.size() > kFrontMatterValueLimit)
        out.resize(utf8BoundaryBefore(out, kFrontMatterValueLimit));
    return out;
}

void appendCodePoint(std::string &out, unsigned cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A backslash escape of a double-quoted YAML or basic TOML string, at
// text[i] (just after the backslash); returns where reading goes on.
std::size_t unescape(std::string_view text, std::size_t i, std::string &out)
{
    if (i >= text.size())
        return i;
    const char c = text[i];
    const auto hex = [&](std::size_t digits) {
        unsigned cp = 0;
        std::size_t j = i + 1;
        for (; j < text.size() && j < i + 1 + digits; ++j) {
            const char h = text[j];
            unsigned v;
            if (h >= '0' && h <= '9')
                v = unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                v = unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v = unsigned(h - 'A' + 10);
            else
                break;
            cp = cp * 16 + v;
        }
        appendCodePoint(out, j == i + 1 + digits ? cp : 0xFFFD);
        return j;
    };
    switch (c) {
    case 'n':
    case 'r':
    case 't':
        out += ' ';
        return i + 1;
    case 'u':
        return hex(4);
    case 'U':
        return hex(8);
    case 'x':
        return hex(2);
    default:
        out += c; // \" \\ \/ and what no reader here needs to tell apart
        return i + 1;
    }
}

// A quoted value that may go on over the following lines, starting at
// lines[at] from `from` (the opening quote). Returns the text and the
// index of the last line it took.
std::pair<std::string, std::size_t> quotedValue(const std::vector<std::string_view> &lines, std::size_t at,
                                                std::size_t from, std::size_t end)
{
    const char quote = lines[at][from];
    std::string out;
    std::size_t line = at;
    std::size_t i = from + 1;
    while (line < end) {
        const std::string_view text = lines[line];
        while (i < text.size()) {
            const char c = text[i];
            if (c == quote) {
                if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                    out += '\'';
                    i += 2;
                    continue;
                }
                return {out, line};
            }
            if (c == '\\' && quote == '"') {
                i = unescape(text, i + 1, out);
                continue;
            }
            out += c;
            ++i;
        }
        out += ' ';
        ++line;
        i = 0;
    }
    return {out, end - 1}; // never closed: what there is
}

// The line that closes the front matter opened on the first line; none
// when the text opens none or it never closes.
std::optional<std::size_t> closingLine(const std::vector<std::string_view> &lines)
{
    if (lines.empty() || trimmedView(lines[0]) != "---" || lines[0].starts_with(' '))
        return std::nullopt;
    std::size_t end = 1;
    while (end < lines.size() && lines[end] != "---" && lines[end] != "..."
           && !(lines[end].starts_with("---") && trimmedView(lines[end]) == "---"))
        ++end;
    if (end >= lines.size())
        return std::nullopt;
    return end;
}

} // namespace

std::optional<FrontMatter> parseFrontMatter(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::vector<std::string_view> lines = splitLines(text);
    const auto closing = closingLine(lines);
    if (!closing)
        return std::nullopt;
    const std::size_t end = *closing;

    FrontMatter out;
    for (std::size_t i = 1; i < end; ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || isBlank(line[0]) || line[0] == '#')
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = trimmedView(line.substr(0, colon));
        if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front())
            key = key.substr(1, key.size() - 2);
        std::optional<std::string> *slot = key == "name" ? &out.name : key == "description" ? &out.description : nullptr;
        const std::string_view rest = line.substr(colon + 1);
        std::size_t valueAt = colon + 1;
        while (valueAt < line.size() && isBlank(line[valueAt]))
            ++valueAt;
        const std::string_view value = trimmedView(rest);
        // The lines that belong to this key: indented or blank ones after it.
        std::size_t last = i;
        while (last + 1 < end && (lines[last + 1].empty() || isBlank(lines[last + 1][0])))
            ++last;
        std::string raw;
        if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
            auto [quoted, took] = quotedValue(lines, i, valueAt, end);
            raw = std::move(quoted);
            last = std::max(last, took);
        } else if (!value.empty() && (value[0] == '|' || value[0] == '>')) {
            for (std::size_t j = i + 1; j <= last; ++j) {
                raw += lines[j];
                raw += '\n';
            }
        } else {
            std::string_view first = value;
            // A comment ends a plain value.
            if (const std::size_t hash = first.find(" #"); hash != std::string_view::npos)
                first = first.substr(0, hash);
            raw = first;
            for (std::size_t j = i + 1; j <= last; ++j) {
                raw += ' ';
                raw += lines[j];
            }
        }
        if (slot && !*slot)
            *slot = finished(raw);
        i = last;
    }
    return out;
}

std::optional<std::string> markdownTitle(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::vector<std::string_view> lines = splitLines(text);
    const auto closing = closingLine(lines);
    for (std::size_t i = closing ? *closing + 1 : 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("# "))
            continue;
        // A lone carriage return ends a Markdown line as well.
        std::string_view heading = lines[i].substr(2);
        heading = heading.substr(0, heading.find('\r'));
        std::string title = wellFormedUtf8(trimmedView(heading));
        if (!title.empty() && title.size() <= kMarkdownTitleLimit)
            return title;
    }
    return std::nullopt;
}

FrontMatter parseCommandToml(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    FrontMatter out;
    std::size_t i = 0;
    const auto lineEnd = [&](std::size_t from) {
        const std::size_t n = text.find('\n', from);
        return n == std::string_view::npos ? text.size() : n;
    };
    while (i < text.size()) {
        const std::size_t end = lineEnd(i);
        const std::string_view line = trimmedView(text.substr(i, end - i));
        if (line.starts_with('['))
            break; // a table: its keys are not the command's own
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos) {
            i = end + 1;
            continue;
        }
        std::string_view key = trimmedView(line.substr(0, eq));
        if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front())
            key = key.substr(1, key.size() - 2);
        // Where the value starts in the whole text.
        std::size_t v = i + std::size_t(text.substr(i, end - i).find('=')) + 1;
        while (v < text.size() && isBlank(text[v]))
            ++v;
        std::string value;
        std::size_t next = end + 1;
        if (text.substr(v).starts_with("\"\"\"") || text.substr(v).starts_with("'''")) {
            const bool basic = text[v] == '"';
            const std::string_view close = basic ? "\"\"\"" : "'''";
            std::size_t j = v + 3;
            std::size_t stop = text.find(close, j);
            // An escaped quote does not close a basic string.
            while (basic && stop != std::string_view::npos && stop > j && text[stop - 1] == '\\') {
                std::size_t slashes = 0;
                for (std::size_t k = stop; k > j && text[k - 1] == '\\'; --k)
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
                stop = text.find(close, stop + 1);
            }
            if (stop == std::string_view::npos)
                stop = text.size();
            for (; j < stop; ++j) {
                if (basic && text[j] == '\\') {
                    j = unescape(text.substr(0, stop), j + 1, value) - 1;
                    continue;
                }
                value += text[j];
            }
            next = lineEnd(std::min(stop + 3, text.size())) + 1;
        } else if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
            const char quote = text[v];
            for (std::size_t j = v + 1; j < end; ++j) {
                if (text[j] == quote)
                    break;
                if (quote == '"' && text[j] == '\\') {
                    j = unescape(text.substr(0, end), j + 1, value) - 1;
                    continue;
                }
                value += text[j];
            }
        }
        if (key == "description" && !out.description)
            out.description = finished(value);
        i = next;
    }
    return out;
}

std::optional<std::string> readFrontMatterText(const std::filesystem::path &file)
{
    // Not blocking on a FIFO, and the type checked on what was opened.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Sized by the file, not the limit: a listing reads up to thousands of
    // small files.
    std::string bytes(std::min<std::size_t>(kFrontMatterReadLimit, std::size_t(std::max<off_t>(st.st_size, 0))), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return wellFormedUtf8(bytes);
}

} // namespace quillmere::workspace
