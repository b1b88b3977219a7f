#include "workspace-service/HttpHead.h"

#include "pairwell/text/AsciiCase.h"

#include <algorithm>
#include <charconv>

namespace quillmere::workspace {

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

namespace {

// RFC 9110's token: the characters a method or a header name may hold.
bool isToken(std::string_view text)
{
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
               || kMarks.find(c) != std::string_view::npos;
    });
}

// Visible ASCII and blanks; no control characters.
bool isFieldValue(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

HttpRefusal malformed(std::string message)
{
    return HttpRefusal{.status = 400, .message = std::move(message)};
}

std::optional<HttpRefusal> parseRequestLine(std::string_view line, HttpHead &head)
{
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return malformed("The request line is malformed.");
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (!isToken(method) || !target.starts_with('/') || !isFieldValue(target))
        return malformed("The request line is malformed.");
    // HTTP/1.0 has no Host header and no keep-alive of the kind we rely on.
    if (line.substr(sp2 + 1) != "HTTP/1.1")
        return malformed("The request is not HTTP/1.1.");
    head.method = method;
    head.target = target;
    return std::nullopt;
}

std::optional<HttpRefusal> readContentLength(HttpHead &head)
{
    const auto count = std::count_if(head.headers.begin(), head.headers.end(),
                                     [](const auto &h) { return h.first == "content-length"; });
    if (count == 0)
        return std::nullopt;
    // Two lengths could make us and a proxy in front disagree on where the body ends.
    if (count > 1)
        return malformed("The request has more than one Content-Length.");
    const std::string &text = *head.one("content-length");
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return malformed("The Content-Length is not a number.");
    head.contentLength = length;
    return std::nullopt;
}

} // namespace

const std::string *HttpHead::one(std::string_view name) const
{
    const std::string *found = nullptr;
    for (const auto &[n, v] : headers)
        if (n == name) {
            if (found)
                return nullptr;
            found = &v;
        }
    return found;
}

bool HttpHead::has(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == name; });
}

std::variant<HttpHead, HttpRefusal> parseHttpHead(std::string_view text)
{
    HttpHead head;
    std::size_t lineEnd = text.find("\r\n");
    if (auto refusal = parseRequestLine(text.substr(0, lineEnd), head))
        return *refusal;
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        const std::string_view line = text.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
        const auto colon = line.find(':');
        // A line folded onto the one before (it starts with a blank) is no
        // longer allowed, and a name with blanks around it is a smuggling trick.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return malformed("A header line is malformed.");
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        if (!isFieldValue(value))
            return malformed("A header line is malformed.");
        head.headers.emplace_back(pairwell::lowerAscii(line.substr(0, colon)), std::string(value));
    }
    if (auto refusal = readContentLength(head))
        return *refusal;
    return head;
}

} // namespace quillmere::workspace
