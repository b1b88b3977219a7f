#include "platform/ondevice/LocalServerReply.h"

#include "pairwell/json/Write.h"

#include <QString>

#include <algorithm>

namespace quillmere::ondevice {

namespace json = pairwell::json;

namespace {

const json::Value *member(const json::Value &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool hasType(const json::Value &value, std::string_view type)
{
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "null")
        return value.is_null();
    if (type == "integer")
        return value.is_number_integer() || json::wholeNumber(value).has_value();
    if (type == "number")
        return value.is_number();
    return false;
}

bool typeMatches(const json::Value &value, const json::Value &type)
{
    if (type.is_string())
        return hasType(value, type.get_ref<const std::string &>());
    if (type.is_array()) {
        for (const json::Value &one : type)
            if (one.is_string() && hasType(value, one.get_ref<const std::string &>()))
                return true;
    }
    return false;
}

// A non-negative whole-number bound of the schema, if it sets one.
std::optional<std::size_t> bound(const json::Value *limit)
{
    const std::optional<std::int64_t> whole = limit ? json::wholeNumber(*limit) : std::nullopt;
    if (!whole || *whole < 0)
        return std::nullopt;
    return std::size_t(*whole);
}

std::size_t utf16Length(const std::string &text)
{
    return std::size_t(QString::fromUtf8(text).size());
}

bool follows(const json::Value &value, const json::Value &schema, std::size_t depth)
{
    if (!schema.is_object() || depth > kMaxReplyDepth)
        return false;
    if (const json::Value *type = member(schema, "type"); type && !typeMatches(value, *type))
        return false;
    if (const json::Value *choices = member(schema, "enum")) {
        if (!choices->is_array() || std::find(choices->begin(), choices->end(), value) == choices->end())
            return false;
    }
    if (value.is_string()) {
        const std::optional<std::size_t> most = bound(member(schema, "maxLength"));
        if (most && utf16Length(value.get_ref<const std::string &>()) > *most)
            return false;
    }
    if (value.is_object()) {
        const json::Value *properties = member(schema, "properties");
        for (const auto &[key, item] : value.items()) {
            const json::Value *itemSchema = properties ? member(*properties, key) : nullptr;
            if (!itemSchema || !follows(item, *itemSchema, depth + 1))
                return false;
        }
        if (const json::Value *required = member(schema, "required")) {
            for (const json::Value &key : *required)
                if (!key.is_string() || !value.contains(key.get_ref<const std::string &>()))
                    return false;
        }
    }
    if (value.is_array()) {
        const std::optional<std::size_t> most = bound(member(schema, "maxItems"));
        if (most && value.size() > *most)
            return false;
        const json::Value *items = member(schema, "items");
        for (const json::Value &item : value)
            if (!items || !follows(item, *items, depth + 1))
                return false;
    }
    return true;
}

json::Value closed(const json::Value &schema, std::size_t depth)
{
    if (!schema.is_object() || depth > kMaxReplyDepth)
        return schema;
    json::Value out = schema;
    if (const json::Value *properties = member(schema, "properties"); properties && properties->is_object()) {
        for (const auto &[key, item] : properties->items())
            out["properties"][key] = closed(item, depth + 1);
        out["additionalProperties"] = false;
    }
    if (const json::Value *items = member(schema, "items"))
        out["items"] = closed(*items, depth + 1);
    return out;
}

[[noreturn]] void modelFailed()
{
    throw ModelFailedError();
}

json::Value parseBounded(std::string_view text)
{
    if (text.size() > kMaxReplyBytes)
        modelFailed();
    std::optional<json::Value> value = json::tryParse(text, {.maxDepth = kMaxReplyDepth});
    if (!value)
        modelFailed();
    return std::move(*value);
}

} // namespace

json::Value strictSchema(const json::Value &schema)
{
    return closed(schema, 0);
}

bool followsSchema(const json::Value &value, const json::Value &schema)
{
    return follows(value, schema, 0);
}

std::string chatRequestBody(const std::string &model, const std::string &instructions, const std::string &prompt,
                            const GenerationSchema &schema)
{
    const json::Value body{
        {"model", model},
        {"stream", false},
        {"messages",
         json::Value::array({json::Value{{"role", "system"}, {"content", instructions}},
                             json::Value{{"role", "user"}, {"content", prompt}}})},
        {"response_format",
         {{"type", "json_schema"},
          {"json_schema", {{"name", schema.name}, {"strict", true}, {"schema", strictSchema(schema.schema)}}}}}};
    return json::write(body);
}

json::Value decodeChatReply(std::string_view body, const GenerationSchema &schema)
{
    const json::Value envelope = parseBounded(body);
    const json::Value *choices = member(envelope, "choices");
    if (!choices || !choices->is_array() || choices->empty())
        modelFailed();
    const json::Value *message = member(choices->front(), "message");
    const json::Value *content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_string())
        modelFailed();
    json::Value answer = parseBounded(content->get_ref<const std::string &>());
    if (!followsSchema(answer, schema.schema))
        modelFailed();
    return answer;
}

std::optional<std::string> firstListedModel(std::string_view body)
{
    if (body.size() > kMaxReplyBytes)
        return std::nullopt;
    const std::optional<json::Value> listing = json::tryParse(body, {.maxDepth = kMaxReplyDepth});
    const json::Value *data = listing ? member(*listing, "data") : nullptr;
    if (!data || !data->is_array() || data->empty())
        return std::nullopt;
    const json::Value *id = member(data->front(), "id");
    if (!id || !id->is_string() || id->get_ref<const std::string &>().empty())
        return std::nullopt;
    return id->get<std::string>();
}

} // namespace quillmere::ondevice
