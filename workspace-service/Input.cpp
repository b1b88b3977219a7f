#include "workspace-service/Input.h"

#include "workspace-service/OperationError.h"

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

std::string quoted(std::string_view key)
{
    return "“" + std::string(key) + "”";
}

[[noreturn]] void mustBe(std::string_view key, std::string_view what)
{
    invalid(quoted(key) + " must be " + std::string(what) + ".");
}

} // namespace

Input::Input(const Value &value) : m_value(value)
{
    if (!value.is_object())
        invalid("The request input must be a JSON object.");
}

const Value *Input::find(std::string_view key) const
{
    const auto it = m_value.find(key);
    return it == m_value.end() ? nullptr : &*it;
}

bool Input::isNull(std::string_view key) const
{
    const Value *v = find(key);
    return v && v->is_null();
}

std::string Input::text(std::string_view key) const
{
    const Value *v = find(key);
    if (!v || !v->is_string())
        mustBe(key, "text");
    return v->get<std::string>();
}

std::optional<std::string> Input::optText(std::string_view key) const
{
    const Value *v = find(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        mustBe(key, "text");
    return v->get<std::string>();
}

std::int64_t Input::integer(std::string_view key) const
{
    const auto n = optInteger(key);
    if (!n)
        mustBe(key, "a whole number");
    return *n;
}

std::optional<std::int64_t> Input::optInteger(std::string_view key) const
{
    const Value *v = find(key);
    if (!v || v->is_null())
        return std::nullopt;
    // The codec's one rule: 18446744073709551615 is refused, not read as -1.
    if (const auto n = pairwell::json::wholeNumber(*v))
        return n;
    mustBe(key, "a whole number");
}

bool Input::boolean(std::string_view key) const
{
    const Value *v = find(key);
    if (!v || !v->is_boolean())
        mustBe(key, "true or false");
    return v->get<bool>();
}

std::optional<bool> Input::optBoolean(std::string_view key) const
{
    const Value *v = find(key);
    if (!v || v->is_null())
        return std::nullopt;
    return boolean(key);
}

std::vector<std::string> Input::textList(std::string_view key) const
{
    const Value &list = array(key);
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const Value &item : list) {
        if (!item.is_string())
            mustBe(key, "a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

const Value &Input::array(std::string_view key) const
{
    const Value *v = find(key);
    if (!v || !v->is_array())
        mustBe(key, "a list");
    return *v;
}

void Input::mustBeOneOf(std::string_view key, const std::vector<std::string_view> &texts)
{
    std::string list;
    for (const auto text : texts)
        list += (list.empty() ? "“" : ", “") + std::string(text) + "”";
    invalid(quoted(key) + " must be one of " + list + ".");
}

std::optional<std::string> Input::requestKey() const
{
    auto key = optText("requestKey");
    if (key && (key->empty() || key->size() > 200))
        invalid("“requestKey” must be between 1 and 200 characters.");
    return key;
}

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t n = 0;
    for (const unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

void requireLength(std::string_view key, std::string_view value, std::size_t maxUtf16, std::string_view what)
{
    if (utf16Length(value) > maxUtf16)
        invalid(std::string(what) + " can be up to " + std::to_string(maxUtf16) + " characters (“" + std::string(key)
                + "”).");
}

} // namespace quillmere::workspace
