#include "workspace-service/agents/JsonLine.h"

#include <QDateTime>

#include <charconv>
#include <limits>

namespace quillmere::agents {

namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The code unit of a "\uXXXX" escape at `at`, or none.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!isHex(text[i]))
            return std::nullopt;
        const char c = text[i];
        unit = unit * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// Whether a JSON number is beyond the largest double, which the parser
// refuses although the text is valid. Too small a number reads as zero.
bool overflows(std::string_view number)
{
    std::size_t i = number.starts_with('-') ? 1 : 0;
    const std::size_t intStart = i;
    while (i < number.size() && isDigit(number[i]))
        ++i;
    const std::size_t intEnd = i;
    std::size_t fracStart = i, fracEnd = i;
    if (i < number.size() && number[i] == '.') {
        fracStart = ++i;
        while (i < number.size() && isDigit(number[i]))
            ++i;
        fracEnd = i;
    }
    long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size() && isDigit(number[i]); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000L);
        if (negative)
            exponent = -exponent;
    }
    if (i != number.size() || intEnd == intStart)
        return false; // not a number: the parser says so
    // The power of ten of the first significant digit.
    long magnitude = 0;
    std::size_t first = intStart;
    while (first < intEnd && number[first] == '0')
        ++first;
    if (first < intEnd) {
        magnitude = long(std::min<std::size_t>(intEnd - first, 1'000'000)) - 1;
    } else {
        std::size_t digit = fracStart;
        while (digit < fracEnd && number[digit] == '0')
            ++digit;
        if (digit == fracEnd)
            return false; // zero
        magnitude = -long(std::min<std::size_t>(digit - fracStart, 1'000'000)) - 1;
    }
    if (magnitude + exponent < std::numeric_limits<double>::max_exponent10)
        return false;
    if (magnitude + exponent > std::numeric_limits<double>::max_exponent10)
        return true;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc::result_out_of_range;
}

// One pass over a line: whether it nests too deep, and the same text with what
// the parser would refuse of valid JSON mended (empty when nothing needs it).
struct Scanned
{
    bool tooDeep = false;
    std::string mended;
};

Scanned scan(std::string_view line)
{
    Scanned out;
    std::size_t copied = 0;
    const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        out.mended.append(line.substr(copied, from - copied));
        out.mended.append(with);
        copied = to;
    };
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\') {
                const auto unit = escapedUnit(line, i);
                if (!unit) {
                    i += 2; // any other escape: the parser judges it
                    continue;
                }
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    const auto low = escapedUnit(line, i + 6);
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        i += 12;
                        continue;
                    }
                    replace(i, i + 6, kReplacementEscape);
                } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    replace(i, i + 6, kReplacementEscape);
                }
                i += 6;
                continue;
            }
            ++i;
        } else if (c == '"') {
            inString = true;
            ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxLineDepth) {
                out.tooDeep = true;
                return out;
            }
            ++i;
        } else if (c == ']' || c == '}') {
            depth -= depth > 0;
            ++i;
        } else if (c == '-' || isDigit(c)) {
            std::size_t end = i + 1;
            while (end < line.size()
                   && (isDigit(line[end]) || line[end] == '.' || line[end] == 'e' || line[end] == 'E' || line[end] == '+'
                       || line[end] == '-'))
                ++end;
            if (overflows(line.substr(i, end - i)))
                replace(i, end, "null");
            i = end;
        } else {
            ++i;
        }
    }
    if (copied > 0)
        out.mended.append(line.substr(copied));
    return out;
}

} // namespace

std::optional<Json> parseObject(std::string_view line)
{
    const Scanned scanned = scan(line);
    if (scanned.tooDeep)
        return std::nullopt;
    const std::string_view text = scanned.mended.empty() ? line : std::string_view(scanned.mended);
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

bool nestsTooDeep(std::string_view text)
{
    return pairwell::json::nestsDeeperThan(text, kMaxLineDepth);
}

const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json &objectAt(const Json &object, std::string_view key)
{
    static const Json empty = Json::object();
    const Json *v = member(object, key);
    return v && v->is_object() ? *v : empty;
}

const Json &arrayAt(const Json &object, std::string_view key)
{
    static const Json empty = Json::array();
    const Json *v = member(object, key);
    return v && v->is_array() ? *v : empty;
}

const Json &valueAt(const Json &object, std::string_view key)
{
    static const Json null;
    const Json *v = member(object, key);
    return v ? *v : null;
}

std::string idText(const Json &id)
{
    return id.is_string() ? id.get<std::string>() : id.dump();
}

std::string textOf(const Json &object, std::string_view key)
{
    return optionalText(object, key).value_or(std::string());
}

std::optional<std::string> optionalText(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> integerOf(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<double> numberOf(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> isoFromEpochSeconds(double seconds)
{
    constexpr double kLatest = 253402300799; // 9999-12-31T23:59:59Z
    if (!(seconds >= 0 && seconds <= kLatest)) // NaN fails both
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(seconds * 1000), Qt::UTC)
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

bool flagOf(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::string capped(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t cut = max;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += "…";
    return text;
}

std::string cappedTail(std::string_view text, std::size_t max, bool cut)
{
    if (text.size() <= max && !cut)
        return std::string(text);
    constexpr std::string_view kMark = "…";
    std::size_t from = text.size() - std::min(text.size(), max - kMark.size());
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
    std::string out;
    out.reserve(kMark.size() + text.size() - from);
    out.append(kMark);
    out.append(text.substr(from));
    return out;
}

std::string readable(const Json &value)
{
    if (value.is_string())
        return capped(value.get<std::string>());
    if (value.is_null())
        return {};
    return capped(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::string firstLine(std::string_view text, std::size_t max)
{
    const auto end = text.find('\n');
    return capped(std::string(text.substr(0, end)), max);
}

std::string garbageMessage(const std::string &agentName, std::string_view line)
{
    if (nestsTooDeep(line))
        return agentName + " wrote a line nested deeper than " + std::to_string(kMaxLineDepth)
               + " levels, so the run was stopped.";
    std::string sample = capped(std::string(line.substr(0, 200)), 120);
    // Keep the sample printable even when the line was binary.
    sample = Json(sample).dump(-1, ' ', false, Json::error_handler_t::replace);
    return agentName + " wrote a line that isn’t part of its protocol, so the run was stopped: " + sample;
}

} // namespace quillmere::agents
