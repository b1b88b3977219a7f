#include "model/ViewOptions.h"

#include "pairwell/json/Write.h"

namespace quillmere {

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
    return json::write(json::toValue(map));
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
