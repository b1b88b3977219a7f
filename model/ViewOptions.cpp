#include "model/ViewOptions.h"

#include "pairwell/json/Write.h"

namespace quillmere {

ViewOptions decode(const json::Value &v, const json::Path &p, json::Tag<ViewOptions>)
{
    const json::Object o(v, p);
    return ViewOptions{
        .priority = o.optional<Priority>("priority"),
        .sort = o.required<std::string>("sort"),
        .doneOrder = o.optional<pairwell::DoneOrder>("doneOrder"),
    };
}

json::Value encode(const ViewOptions &options)
{
    json::Value out = json::Value::object();
    if (options.priority)
        out["priority"] = json::encode(*options.priority);
    out["sort"] = options.sort;
    if (options.doneOrder)
        out["doneOrder"] = json::encode(*options.doneOrder);
    return out;
}

std::optional<ViewOptionsMap> decodeViewOptionsMap(std::string_view bytes)
{
    try {
        return json::decodeAs<ViewOptionsMap>(json::parse(bytes));
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

std::string encodeViewOptionsMap(const ViewOptionsMap &map)
{
    json::Value out = json::Value::object();
    for (const auto &[key, options] : map)
        out[key] = encode(options);
    return json::write(out);
}

EffectiveViewOptions effectiveViewOptions(const ViewOptionsMap &map, const std::string &storageKey)
{
    const auto it = map.find(storageKey);
    if (it == map.end())
        return {};
    const ViewOptions &entry = it->second;
    return EffectiveViewOptions{
        .priority = entry.priority,
        .sort = json::valueOf<BoardSort>(entry.sort).value_or(BoardSort::manual),
        .doneOrder = entry.doneOrder.value_or(pairwell::DoneOrder::recent),
    };
}

} // namespace quillmere
