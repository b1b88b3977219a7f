#include "pairwell/json/Json.h"

#include <cmath>
#include <limits>

namespace pairwell::json {

std::string Path::text() const
{
    std::vector<const Path *> chain;
    for (const Path *p = this; p && p->m_parent; p = p->m_parent)
        chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->m_isIndex) {
            out += '[' + std::to_string((*it)->m_index) + ']';
        } else {
            if (!out.empty())
                out += '.';
            out += (*it)->m_key;
        }
    }
    return out.empty() ? std::string("(root)") : out;
}

DecodeError::DecodeError(Kind kind, std::string path, std::string detail)
    : m_kind(kind), m_path(std::move(path)), m_detail(std::move(detail))
{
}

std::string DecodeError::description() const
{
    return m_kind == Kind::Missing ? "The data couldn’t be read because it is missing."
                                   : "The data couldn’t be read because it isn’t in the correct format.";
}

void fail(DecodeError::Kind kind, const Path &path, std::string detail)
{
    throw DecodeError(kind, path.text(), std::move(detail));
}

void failType(const Path &path, std::string_view expected, const Value &got)
{
    fail(DecodeError::Kind::WrongType, path, "expected " + std::string(expected) + ", found " + got.type_name());
}

bool nestsDeeperThan(std::string_view text, std::size_t maxDepth)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Value parse(std::string_view text, ParseLimits limits)
{
    // Counted before parsing, so no value deeper than the limit is ever built.
    if (nestsDeeperThan(text, limits.maxDepth))
        fail(DecodeError::Kind::TooDeep, Path(),
             "arrays and objects nest deeper than " + std::to_string(limits.maxDepth) + " levels");
    Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded())
        fail(DecodeError::Kind::Corrupt, Path(), "malformed JSON");
    return v;
}

std::optional<Value> tryParse(std::string_view text, ParseLimits limits)
{
    if (nestsDeeperThan(text, limits.maxDepth))
        return std::nullopt;
    Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> wholeNumber(const Value &v)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // 2^53 itself is where 2^53 + 1 rounds to, so the range stops short of it.
        constexpr double kExact = 9007199254740992.0;
        const double d = v.get<double>();
        if (std::trunc(d) == d && d > -kExact && d < kExact)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string decode(const Value &v, const Path &p, Tag<std::string>)
{
    if (!v.is_string())
        failType(p, "a string", v);
    return v.get<std::string>();
}

bool decode(const Value &v, const Path &p, Tag<bool>)
{
    if (!v.is_boolean())
        failType(p, "a Boolean", v);
    return v.get<bool>();
}

std::int64_t decode(const Value &v, const Path &p, Tag<std::int64_t>)
{
    if (!v.is_number())
        failType(p, "an integer", v);
    if (const auto n = wholeNumber(v))
        return *n;
    fail(DecodeError::Kind::WrongType, p,
         v.is_number_float() ? "expected a whole number below 2^53" : "integer out of 64-bit range");
}

double decode(const Value &v, const Path &p, Tag<double>)
{
    if (!v.is_number())
        failType(p, "a number", v);
    return v.get<double>();
}

Value decode(const Value &v, const Path &, Tag<Value>)
{
    return v;
}

Object::Object(const Value &v, Path path) : m_value(v), m_path(path)
{
    if (!v.is_object())
        failType(m_path, "an object", v);
}

const Value *Object::find(std::string_view key) const
{
    const auto it = m_value.find(key);
    return it == m_value.end() ? nullptr : &*it;
}

} // namespace pairwell::json
