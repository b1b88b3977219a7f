#include "pairwell/theme/QuillmereTaskLink.h"

#include "pairwell/json/Uuid.h"
#include "pairwell/text/HexDigit.h"
#include "pairwell/text/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace pairwell {

namespace {

constexpr std::string_view kScheme = "quillmere";
constexpr std::string_view kPreviewScheme = "quillmere-preview";
constexpr std::string_view kUnreserved = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
// Reserved characters a URL may carry literally, besides the unreserved ones.
constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";

std::size_t utf16Length(const std::u32string &text)
{
    std::size_t units = 0;
    for (const char32_t c : text)
        units += c >= 0x10000 ? 2 : 1;
    return units;
}

// A plus sign stays a plus sign: only percent-escapes are decoded.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = pairwell::hexDigitValue(text[i + 1]);
        const int lo = pairwell::hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    if (!unicode::decodeUtf8(out))
        return std::nullopt;
    return out;
}

std::string percentEncoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        if (kUnreserved.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            const auto b = static_cast<std::uint8_t>(c);
            out.push_back('%');
            out += upperHex(std::span(&b, 1));
        }
    }
    return out;
}

// Only characters a URL may hold, and only well-formed percent-escapes.
bool isWellFormedUrlText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || pairwell::hexDigitValue(text[i + 1]) < 0 || pairwell::hexDigitValue(text[i + 2]) < 0)
                return false;
            i += 2;
        } else if (kUnreserved.find(c) == std::string_view::npos && kReserved.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string lowerUuidText(const Uuid &uuid)
{
    std::string text = uuid.text();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool isUsableMessageId(std::string_view messageId)
{
    const auto decoded = unicode::decodeUtf8(messageId);
    if (!decoded || decoded->empty() || utf16Length(*decoded) > QuillmereTaskLink::kMaxMessageIdUnits)
        return false;
    return std::none_of(decoded->begin(), decoded->end(), unicode::isControl);
}

bool isUsablePrompt(std::string_view prompt)
{
    const auto decoded = unicode::decodeUtf8(prompt);
    if (!decoded || decoded->empty() || utf16Length(*decoded) > QuillmereTaskLink::kMaxPromptUnits)
        return false;
    return decoded->find(U'\0') == std::u32string::npos;
}

struct QueryItem
{
    std::string name;
    std::optional<std::string> value;
};

std::optional<std::vector<QueryItem>> queryItems(std::string_view query)
{
    std::vector<QueryItem> items;
    if (query.empty())
        return items;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const std::size_t eq = item.find('=');
        auto name = percentDecoded(item.substr(0, eq));
        if (!name)
            return std::nullopt;
        std::optional<std::string> value;
        if (eq != std::string_view::npos) {
            value = percentDecoded(item.substr(eq + 1));
            if (!value)
                return std::nullopt;
        }
        items.push_back({.name = std::move(*name), .value = std::move(value)});
        if (end == query.size())
            break;
        start = end + 1;
    }
    return items;
}

} // namespace

std::optional<std::string> QuillmereTaskLink::url(std::string_view taskId, bool preview)
{
    const auto uuid = Uuid::parse(taskId);
    if (!uuid)
        return std::nullopt;
    return std::string(preview ? kPreviewScheme : kScheme) + "://task/" + lowerUuidText(*uuid);
}

std::optional<std::string> QuillmereTaskLink::url(std::string_view taskId, std::string_view messageId, bool preview)
{
    auto link = url(taskId, preview);
    if (!link || !isUsableMessageId(messageId))
        return std::nullopt;
    return *link + "?message=" + percentEncoded(messageId);
}

std::optional<QuillmereTaskLink> QuillmereTaskLink::parse(std::string_view url)
{
    if (url.size() > kMaxLinkBytes || !isWellFormedUrlText(url))
        return std::nullopt;

    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    if (scheme != kScheme && scheme != kPreviewScheme)
        return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);

    // A fragment, even an empty one, is refused; so are a user, a password
    // and a port, which all show up as extra characters in the authority.
    if (rest.find('#') != std::string_view::npos)
        return std::nullopt;
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    if (rest.substr(0, authorityEnd) != "task")
        return std::nullopt;
    rest.remove_prefix(authorityEnd);

    const std::size_t queryStart = rest.find('?');
    const std::string_view path = rest.substr(0, queryStart);
    if (!path.starts_with('/'))
        return std::nullopt;
    const auto idText = percentDecoded(path.substr(1));
    const auto uuid = idText ? Uuid::parse(*idText) : std::nullopt;
    if (!uuid)
        return std::nullopt;

    QuillmereTaskLink link{.taskId = lowerUuidText(*uuid), .suggestedPrompt = std::nullopt, .messageId = std::nullopt};
    if (queryStart == std::string_view::npos)
        return link;
    const auto items = queryItems(rest.substr(queryStart + 1));
    if (!items || items->size() > 1)
        return std::nullopt;
    if (items->empty())
        return link;
    const QueryItem &item = items->front();
    if (!item.value || item.value->empty())
        return std::nullopt;
    if (item.name == "prompt" && isUsablePrompt(*item.value))
        link.suggestedPrompt = *item.value;
    else if (item.name == "message" && isUsableMessageId(*item.value))
        link.messageId = *item.value;
    else
        return std::nullopt;
    return link;
}

} // namespace pairwell

std::size_t std::hash<pairwell::QuillmereTaskLink>::operator()(const pairwell::QuillmereTaskLink &link) const noexcept
{
    const std::hash<std::string> h;
    std::size_t seed = h(link.taskId);
    const auto mix = [&seed, &h](const std::optional<std::string> &field) {
        const std::size_t v = field ? h(*field) : 0x9E3779B97F4A7C15ull;
        seed ^= v + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        seed ^= field ? 1u : 2u;
    };
    mix(link.suggestedPrompt);
    mix(link.messageId);
    return seed;
}
