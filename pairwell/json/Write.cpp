#include "pairwell/json/Write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace pairwell::json {

namespace {

void writeString(std::string &out, const std::string &s, bool escapeSlashes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '/':
            if (escapeSlashes)
                out += "\\/";
            else
                out += '/';
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void writeDouble(std::string &out, double d)
{
    if (!std::isfinite(d))
        throw std::invalid_argument("JSON cannot hold a non-finite number");
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, end);
}

template <class Int> void writeInteger(std::string &out, Int n)
{
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

void writeValue(std::string &out, const Value &v, bool escapeSlashes)
{
    switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out += "null";
        break;
    case Value::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Value::value_t::number_integer:
        writeInteger(out, v.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        writeInteger(out, v.get<std::uint64_t>());
        break;
    case Value::value_t::number_float:
        writeDouble(out, v.get<double>());
        break;
    case Value::value_t::string:
        writeString(out, v.get_ref<const std::string &>(), escapeSlashes);
        break;
    case Value::value_t::binary:
        throw std::invalid_argument("JSON cannot hold raw bytes; encode them as Base64");
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : v) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, element, escapeSlashes);
        }
        out += ']';
        break;
    }
    case Value::value_t::object: {
        // The object map already orders keys with std::less, which compares
        // as unsigned bytes: exactly the order the signed forms need.
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, it.key(), escapeSlashes);
            out += ':';
            writeValue(out, it.value(), escapeSlashes);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

void writeTo(std::string &out, const Value &value, WriteOptions options)
{
    writeValue(out, value, options.escapeSlashes);
}

std::string write(const Value &value, WriteOptions options)
{
    std::string out;
    writeTo(out, value, options);
    return out;
}

} // namespace pairwell::json
