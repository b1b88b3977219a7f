#include "workspace-service/agents/JsonLine.h"

namespace quillmere::agents {

std::optional<Json> parseObject(std::string_view line)
{
    Json value = Json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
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
    std::string sample = capped(std::string(line.substr(0, 200)), 120);
    // Keep the sample printable even when the line was binary.
    sample = Json(sample).dump(-1, ' ', false, Json::error_handler_t::replace);
    return agentName + " wrote a line that isn’t part of its protocol, so the run was stopped: " + sample;
}

} // namespace quillmere::agents
