#include "service/records/TaskWork.h"

namespace quillmere {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// RFC 3986's unreserved and reserved characters.
bool isUrlCharacter(char c)
{
    if (isAsciiLetter(c) || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

} // namespace

bool isUrlText(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !isAsciiLetter(text[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!isUrlCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

json::Value encode(const TaskChangesResult &result)
{
    return json::encodeFields(result);
}

json::Value encode(const TaskLogsResult::Output &output)
{
    return json::encodeFields(output);
}

json::Value encode(const TaskLogsResult::Log &log)
{
    return json::encodeFields(log);
}

json::Value encode(const TaskLogsResult &result)
{
    return json::encodeFields(result);
}

json::Value encode(const CommitPreview::Change &change)
{
    return json::encodeFields(change);
}

json::Value encode(const CommitPreview &preview)
{
    return json::encodeFields(preview);
}

json::Value encode(const CommitReceipt &receipt)
{
    return json::encodeFields(receipt);
}

json::Value encode(const PushPreview &preview)
{
    return json::encodeFields(preview);
}

PullReceipt decode(const json::Value &v, const json::Path &p, json::Tag<PullReceipt>)
{
    PullReceipt receipt = json::decodeFields<PullReceipt>(v, p);
    if (!isUrlText(receipt.url))
        json::fail(json::DecodeError::Kind::WrongType, json::Path(p, "url"), "not a URL");
    return receipt;
}

json::Value encode(const PullReceipt &receipt)
{
    return json::encodeFields(receipt);
}

json::Value encode(const PullPreview &preview)
{
    return json::encodeFields(preview);
}

} // namespace quillmere
