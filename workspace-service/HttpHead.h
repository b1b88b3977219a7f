#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmere::workspace {

// One HTTP/1.1 request head, as the local agent server reads it.
struct HttpHead
{
    std::string method;
    std::string target;
    // Lower-cased names, values without surrounding blanks; a repeated
    // header keeps every value.
    std::vector<std::pair<std::string, std::string>> headers;
    // Absent when the request has no Content-Length.
    std::optional<std::size_t> contentLength;

    // The one value of a header; none when it is absent or repeated (two of
    // a kind are as good as none).
    const std::string *one(std::string_view name) const;
    bool has(std::string_view name) const;
};

// A request the server answers with an error status and a JSON-RPC error
// body, then closes.
struct HttpRefusal
{
    int status = 400;
    std::string message;
    // Extra header lines, each ending in "\r\n".
    std::string extraHeaders = {};
};

// Parses the text before the blank line that ends a request head (without
// that "\r\n\r\n"): the request line, the header lines and the
// Content-Length. Only HTTP/1.1 is spoken; anything else, a malformed line or
// a Content-Length that is not one plain number is a 400 refusal.
std::variant<HttpHead, HttpRefusal> parseHttpHead(std::string_view text);

// The text without the spaces and tabs at its ends (RFC 9110's optional
// whitespace around a field's value).
std::string_view trimBlanks(std::string_view text);

} // namespace quillmere::workspace
