#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/ordering/SortableItems.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "pairwell/ordering/TextOrder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pairwell {

// The order of completed tasks: the Done column and the dashboard's list.
enum class DoneOrder { recent, oldest, manual };

inline constexpr std::array<DoneOrder, 3> kAllDoneOrders{DoneOrder::recent, DoneOrder::oldest, DoneOrder::manual};

constexpr json::EnumTable<DoneOrder, 3> enumTexts(json::Tag<DoneOrder>)
{
    return {{
        {DoneOrder::recent, "recent"},
        {DoneOrder::oldest, "oldest"},
        {DoneOrder::manual, "manual"},
    }};
}

// "Recently completed", "Oldest completed", "Manual order".
std::string_view title(DoneOrder order);

// Orders completed tasks. `manual` returns the items unchanged without calling
// the key functions. Otherwise tasks with a completion instant lead, by
// completion (latest first for `recent`, earliest first for `oldest`); the
// others follow by creation in the same direction; tasks with neither come
// last; ties go to the smaller id. Key functions are called once per item.
//   completionDate, creationDate: record → std::optional<TaskCreationOrder::Instant>
template <class Item, class CompletionDate, class CreationDate>
std::vector<Item> ordered(DoneOrder order, std::vector<Item> items, CompletionDate &&completionDate,
                          CreationDate &&creationDate)
{
    if (order == DoneOrder::manual)
        return items;
    using Instant = TaskCreationOrder::Instant;
    struct Key
    {
        std::size_t index;
        std::string_view id;
        std::optional<Instant> completed;
        std::optional<Instant> effective; // completion, else creation
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto &r = ordering::record(items[i]);
        std::optional<Instant> completed = completionDate(r);
        std::optional<Instant> createdAt = creationDate(r);
        keys.push_back(Key{.index = i,
                           .id = ordering::itemId(items[i]),
                           .completed = completed,
                           .effective = completed ? completed : createdAt});
    }
    const bool recent = order == DoneOrder::recent;
    std::stable_sort(keys.begin(), keys.end(), [recent](const Key &a, const Key &b) {
        if (a.completed.has_value() != b.completed.has_value())
            return a.completed.has_value();
        if (a.effective && b.effective && *a.effective != *b.effective)
            return recent ? *a.effective > *b.effective : *a.effective < *b.effective;
        if (a.effective.has_value() != b.effective.has_value())
            return a.effective.has_value();
        return compareCanonically(a.id, b.id) < 0;
    });
    std::vector<Item> out;
    out.reserve(items.size());
    for (const Key &key : keys)
        out.push_back(std::move(items[key.index]));
    return out;
}

} // namespace pairwell
