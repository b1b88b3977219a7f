#include "pairwell/companion/phone/PhoneTask.h"

#include "pairwell/text/Unicode.h"

namespace pairwell {

namespace {

// Unicode upper-casing, as far as it can yield the ASCII letters a key is made
// of: a few lower-case letters and ligatures map to ASCII capitals ("ß" to
// "SS", "ﬁ" to "FI"); every other non-ASCII character stays non-ASCII and so
// can never be part of a key. None when the text cannot be a key.
std::optional<std::string> upperCasedAscii(std::string_view text)
{
    const auto codePoints = unicode::decodeUtf8(text);
    if (!codePoints)
        return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : *codePoints) {
        if (c < 0x80) {
            out += static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
            continue;
        }
        switch (c) {
        case 0x00DF:
            out += "SS";
            break;
        case 0x0131:
            out += "I";
            break;
        case 0x017F:
            out += "S";
            break;
        case 0xFB00:
            out += "FF";
            break;
        case 0xFB01:
            out += "FI";
            break;
        case 0xFB02:
            out += "FL";
            break;
        case 0xFB03:
            out += "FFI";
            break;
        case 0xFB04:
            out += "FFL";
            break;
        case 0xFB05:
        case 0xFB06:
            out += "ST";
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool PhoneTask::isManualOpen() const
{
    return !assigned && (status == Status::todo || status == Status::working);
}

std::string PhoneTask::labeledTitle() const
{
    if (const auto key = displayTaskID())
        return *key + " \u00B7 " + title;
    return title;
}

std::optional<std::string> PhoneTask::canonicalTaskID(const std::optional<std::string> &key)
{
    if (!key)
        return std::nullopt;
    const auto upper = upperCasedAscii(*key);
    if (!upper || upper->size() < 5 || upper->size() > 20 || (*upper)[3] != '-')
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if ((*upper)[i] < 'A' || (*upper)[i] > 'Z')
            return std::nullopt;
    const std::string_view digits = std::string_view(*upper).substr(4);
    for (const char c : digits)
        if (!isDigit(c))
            return std::nullopt;
    std::string out = upper->substr(0, 4);
    if (digits.size() < 3)
        out.append(3 - digits.size(), '0');
    out += digits;
    return out;
}

json::Value encode(const PhoneTask &task)
{
    return json::encodeFields(task);
}

} // namespace pairwell
