#include "workspace-service/git/RemoteAddress.h"

#include <algorithm>

namespace quillmere::workspace {

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return out;
}

// The scp-like form "[user@]host:path": no "://", and a colon before any slash.
bool isScpLike(std::string_view address)
{
    const std::size_t colon = address.find(':');
    return address.find("://") == std::string_view::npos && colon != std::string_view::npos && colon > 0
           && address.find('/') > colon;
}

// Where the authority of "scheme://authority/…" ends.
std::size_t authorityEnd(std::string_view text, std::size_t from)
{
    const std::size_t end = text.find_first_of("/?#", from);
    return end == std::string_view::npos ? text.size() : end;
}

bool isNamePart(std::string_view part)
{
    if (part.empty() || part == "." || part == "..")
        return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
               || c == '.';
    });
}

// A character of a URL's scheme, as git reads one: a letter first, then
// letters, digits, "+", "-" and ".".
bool isSchemeChar(bool first, char c)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme `address` starts with, 0 for none.
std::size_t schemeLength(std::string_view address)
{
    std::size_t n = 0;
    while (n < address.size() && isSchemeChar(n == 0, address[n]))
        ++n;
    return n;
}

} // namespace

std::string withoutCredentials(std::string_view address)
{
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        const std::size_t start = scheme + 3;
        const std::size_t end = authorityEnd(address, start);
        const std::size_t at = address.substr(start, end - start).rfind('@');
        if (at == std::string_view::npos)
            return std::string(address);
        return std::string(address.substr(0, start)) + std::string(address.substr(start + at + 1));
    }
    if (isScpLike(address)) {
        const std::size_t colon = address.find(':');
        const std::size_t at = address.substr(0, colon).rfind('@');
        if (at != std::string_view::npos)
            return std::string(address.substr(at + 1));
    }
    return std::string(address);
}

std::string redactCredentials(std::string_view text)
{
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t scheme = text.find("://", from);
        if (scheme == std::string_view::npos)
            break;
        const std::size_t start = scheme + 3;
        // A user and password end at "@" before anything that ends an address.
        const std::size_t stop = text.find_first_of("/?# \t\r\n'\"<>`", start);
        const std::string_view authority = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
        out += text.substr(from, start - from);
        from = start;
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            from = start + at + 1;
    }
    out += text.substr(from);
    return out;
}

bool isLocalAddress(std::string_view address)
{
    if (address.starts_with("file://"))
        return true;
    const std::string_view rest = address.substr(schemeLength(address));
    if (rest.size() < address.size() && (rest.starts_with("::") || rest.starts_with("://")))
        return false;
    const std::size_t colon = address.find(':');
    const std::size_t slash = address.find('/');
    return colon == std::string_view::npos || slash < colon;
}

std::optional<std::string> gitHubRepository(std::string_view address)
{
    std::string_view host, path;
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        const std::string schemeName = lowered(address.substr(0, scheme));
        if (schemeName != "https" && schemeName != "ssh" && schemeName != "git+ssh" && schemeName != "ssh+git")
            return std::nullopt;
        const std::size_t start = scheme + 3;
        const std::size_t end = authorityEnd(address, start);
        host = address.substr(start, end - start);
        if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
            host.remove_prefix(at + 1);
        if (const std::size_t port = host.find(':'); port != std::string_view::npos)
            host = host.substr(0, port);
        path = address.substr(std::min(end + 1, address.size()));
    } else if (isScpLike(address)) {
        const std::size_t colon = address.find(':');
        host = address.substr(0, colon);
        if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
            host.remove_prefix(at + 1);
        path = address.substr(colon + 1);
    } else {
        return std::nullopt;
    }
    if (lowered(host) != "github.com")
        return std::nullopt;
    if (path.ends_with('/'))
        path.remove_suffix(1);
    if (path.ends_with(".git"))
        path.remove_suffix(4);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view owner = path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);
    if (!isNamePart(owner) || !isNamePart(name))
        return std::nullopt;
    return std::string(owner) + "/" + std::string(name);
}

} // namespace quillmere::workspace
