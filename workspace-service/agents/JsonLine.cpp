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

namespace {

bool isAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// "file_path", "filePath" and "file-path" all read "File path".
std::string fieldName(std::string_view key)
{
    std::string name;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '_' || c == '-') {
            if (!name.empty() && name.back() != ' ')
                name += ' ';
        } else if (isAsciiUpper(c) && i > 0 && isAsciiLower(key[i - 1])) {
            name += ' ';
            name += char(c - 'A' + 'a');
        } else {
            name += c;
        }
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.empty())
        return std::string(key);
    if (isAsciiLower(name[0]))
        name[0] = char(name[0] - 'a' + 'A');
    return name;
}

// A command given as text, or as its words (quoted where a shell would
// read a word otherwise).
std::optional<std::string> commandText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (!value.is_array() || value.empty())
        return std::nullopt;
    std::string line;
    for (const Json &word : value) {
        if (!word.is_string())
            return std::nullopt;
        const auto &text = word.get_ref<const std::string &>();
        if (!line.empty())
            line += ' ';
        if (!text.empty() && text.find_first_of(" \t\n'\"\\$`;&|<>()*?[]{}#~!") == std::string::npos) {
            line += text;
            continue;
        }
        line += '\'';
        for (const char c : text)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

constexpr std::string_view kCommandKeys[] = {"command", "cmd"};
// The names an edit's old and new texts go by.
constexpr std::pair<std::string_view, std::string_view> kEditKeys[] = {
    {"old_string", "new_string"}, {"oldText", "newText"}, {"old_str", "new_str"}};
// A list of short values reads on one line up to this length.
constexpr std::size_t kInlineList = 100;

// A value that reads on the line of its name, as that line's text.
std::optional<std::string> inlineText(const Json &value)
{
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        return text.find('\n') == std::string::npos ? std::optional(text) : std::nullopt;
    }
    if (value.is_boolean() || value.is_number())
        return value.dump();
    if ((value.is_array() || value.is_object()) && value.empty())
        return std::string("(empty)");
    if (!value.is_array())
        return std::nullopt;
    std::string line;
    for (const Json &item : value) {
        if (item.is_array() || item.is_object() || item.is_null())
            return std::nullopt;
        const auto text = inlineText(item);
        if (!text || line.size() + text->size() > kInlineList)
            return std::nullopt;
        line += (line.empty() ? "" : ", ") + *text;
    }
    return line;
}

// Writes a request's text, up to a budget: past it, nothing more is added,
// so a large or deeply nested input costs no more than the cap.
class RequestWriter
{
public:
    explicit RequestWriter(std::size_t max) : m_max(max) {}

    std::string take()
    {
        while (!m_out.empty() && m_out.back() == '\n')
            m_out.pop_back();
        return capped(std::move(m_out), m_max);
    }

    void value(const Json &value)
    {
        if (value.is_object())
            object(value, 0);
        else if (value.is_array())
            items(value, 0);
        else if (value.is_string())
            m_out = value.get<std::string>();
        else if (!value.is_null())
            m_out = value.dump();
    }

private:
    bool full() const { return m_out.size() > m_max; }

    void line(int depth, std::string_view text)
    {
        if (full())
            return;
        m_out.append(std::size_t(depth) * 2, ' ');
        m_out.append(text);
        m_out += '\n';
    }

    // Each line of `text` as it is, the first after `first` and the others
    // after `rest`; a text's last line break ends its last line.
    void lines(int depth, std::string_view text, std::string_view first = {}, std::string_view rest = {})
    {
        if (text.ends_with('\n'))
            text.remove_suffix(1);
        std::size_t from = 0;
        for (bool head = true; from <= text.size() && !full(); head = false) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            line(depth, std::string(head ? first : rest).append(text.substr(from, end - from)));
            from = end + 1;
        }
    }

    // A block stands apart from the fields around it at the top level.
    void blank(int depth)
    {
        if (depth == 0 && !m_out.empty() && !m_out.ends_with("\n\n"))
            m_out += '\n';
    }

    void object(const Json &object, int depth)
    {
        const std::string_view *commandKey = nullptr;
        for (const std::string_view &key : kCommandKeys)
            if (const Json *command = member(object, key); command && commandText(*command)) {
                lines(depth, *commandText(*command), "$ ");
                commandKey = &key;
                break;
            }
        const std::pair<std::string_view, std::string_view> *edit = nullptr;
        for (const auto &pair : kEditKeys) {
            const Json *before = member(object, pair.first);
            const Json *after = member(object, pair.second);
            if (before && after && before->is_string() && after->is_string()) {
                edit = &pair;
                break;
            }
        }
        const auto consumed = [&](const std::string &key) {
            return (commandKey && key == *commandKey) || (edit && (key == edit->first || key == edit->second));
        };
        for (const auto &[key, value] : object.items())
            if (!consumed(key) && !value.is_null())
                if (const auto text = inlineText(value))
                    line(depth, fieldName(key) + ": " + *text);
        if (edit) {
            blank(depth);
            for (const auto &[key, mark] : {std::pair{edit->first, "-"}, std::pair{edit->second, "+"}})
                if (const auto &text = member(object, key)->get_ref<const std::string &>(); !text.empty())
                    lines(depth, text, mark, mark);
            blank(depth);
        }
        for (const auto &[key, value] : object.items()) {
            if (full())
                return;
            if (consumed(key) || value.is_null() || inlineText(value))
                continue;
            blank(depth);
            line(depth, fieldName(key) + ":");
            if (value.is_object())
                this->object(value, depth + 1);
            else if (value.is_array())
                items(value, depth + 1);
            else
                lines(depth == 0 ? 0 : depth + 1, value.get_ref<const std::string &>());
            blank(depth);
        }
    }

    void items(const Json &array, int depth)
    {
        bool first = true;
        for (const Json &item : array) {
            if (full())
                return;
            if (item.is_object()) {
                if (!first)
                    m_out += '\n';
                object(item, depth);
            } else if (item.is_array()) {
                line(depth, "-");
                items(item, depth + 1);
            } else if (item.is_string()) {
                lines(depth, item.get_ref<const std::string &>(), "- ", "  ");
            } else {
                line(depth, "- " + item.dump());
            }
            first = false;
        }
    }

    std::string m_out;
    std::size_t m_max;
};

} // namespace

std::string requestText(const Json &input, std::size_t max)
{
    RequestWriter writer(max);
    writer.value(input);
    return writer.take();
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
