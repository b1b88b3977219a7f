#pragma once

#include "pairwell/json/Fields.h"
#include "pairwell/ordering/DoneOrder.h"
#include "service/records/Board.h"
#include "service/records/WorkItem.h"

#include <map>
#include <optional>
#include <string>

namespace quillmere {

// One page's view choices, kept per page under "BoardOptions".
struct ViewOptions
{
    // Absent: all priorities. `none` keeps only the tasks without priority.
    std::optional<Priority> priority;
    // The stored text of a BoardSort case; text naming no case reads as manual
    // but stays stored until the page's sort changes.
    std::string sort = "manual";
    // Absent reads as recent.
    std::optional<pairwell::DoneOrder> doneOrder;

    friend bool operator==(const ViewOptions &, const ViewOptions &) = default;
};

// Page storage key → that page's options.
using ViewOptionsMap = std::map<std::string, ViewOptions>;

// "sort" is required; "priority" and "doneOrder" may be absent or null, and a
// text naming no case fails the whole object. Absent members are left out,
// so a page with neither a filter nor a done order is written as {"sort": …}.
constexpr auto fieldsOf(json::Tag<ViewOptions>)
{
    using json::field;
    return std::tuple{field("priority", &ViewOptions::priority), field("sort", &ViewOptions::sort),
                      field("doneOrder", &ViewOptions::doneOrder)};
}

// The "BoardOptions" bytes: one JSON object from storage key to options.
// Any failure ignores the whole map.
std::optional<ViewOptionsMap> decodeViewOptionsMap(std::string_view bytes);
std::string encodeViewOptionsMap(const ViewOptionsMap &map);

// What a page without an entry, or an entry without a value, reads as.
struct EffectiveViewOptions
{
    std::optional<Priority> priority;
    BoardSort sort = BoardSort::manual;
    pairwell::DoneOrder doneOrder = pairwell::DoneOrder::recent;

    friend bool operator==(const EffectiveViewOptions &, const EffectiveViewOptions &) = default;
};

EffectiveViewOptions effectiveViewOptions(const ViewOptionsMap &map, const std::string &storageKey);

} // namespace quillmere
