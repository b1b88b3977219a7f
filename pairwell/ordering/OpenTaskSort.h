#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/ordering/SortableItems.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "pairwell/ordering/TextOrder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pairwell {

// The user's order for open tasks; the raw value is also the menu's label.
enum class OpenTaskSort { newest, priority, dueDate };

inline constexpr std::array<OpenTaskSort, 3> kAllOpenTaskSorts{OpenTaskSort::newest, OpenTaskSort::priority,
                                                               OpenTaskSort::dueDate};

// The dashboard keeps the choice here as the raw value.
inline constexpr std::string_view kOpenTaskSortDefaultsKey = "dashboard.openTaskSort";

constexpr json::EnumTable<OpenTaskSort, 3> enumTexts(json::Tag<OpenTaskSort>)
{
    return {{
        {OpenTaskSort::newest, "Newest first"},
        {OpenTaskSort::priority, "Priority"},
        {OpenTaskSort::dueDate, "Due date"},
    }};
}

// A stored choice: `newest` when nothing or an unknown text is stored.
OpenTaskSort storedOpenTaskSort(std::optional<std::string_view> stored);

// Orders open tasks: by `priorityRank` (smallest first) under `priority`; by
// `due` under `dueDate` (tasks with a due text first, earliest text first);
// then the newer creation first, then the greater id. Key functions are
// called once per item, before sorting: `created` always, `priorityRank` and
// `due` only under their own sort.
//   created:      record → std::optional<TaskCreationOrder::Instant>
//   priorityRank: record → integer
//   due:          record → optional text; std::optional<std::string_view> into the
//                 record spares a copy per task
template <class Item, class Created, class PriorityRank, class Due>
std::vector<Item> ordered(OpenTaskSort sort, std::vector<Item> items, Created &&created, PriorityRank &&priorityRank,
                          Due &&due)
{
    using Record = std::remove_cvref_t<decltype(ordering::record(std::declval<const Item &>()))>;
    using DueText = std::remove_cvref_t<std::invoke_result_t<Due &, const Record &>>;
    struct Key
    {
        std::size_t index;
        std::string_view id;
        TaskCreationOrder::Instant created;
        std::int64_t rank;
        DueText due;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Record &r = ordering::record(items[i]);
        const std::optional<TaskCreationOrder::Instant> instant = created(r);
        keys.push_back(Key{
            .index = i,
            .id = ordering::itemId(items[i]),
            .created = instant.value_or(TaskCreationOrder::kDistantPast),
            .rank = sort == OpenTaskSort::priority ? static_cast<std::int64_t>(priorityRank(r)) : 0,
            .due = sort == OpenTaskSort::dueDate ? DueText(due(r)) : DueText(),
        });
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.due.has_value() != b.due.has_value())
            return a.due.has_value();
        if (a.due) {
            const int c = compareCanonically(*a.due, *b.due);
            if (c != 0)
                return c < 0;
        }
        if (a.created != b.created)
            return a.created > b.created;
        return compareCanonically(a.id, b.id) > 0;
    });
    std::vector<Item> out;
    out.reserve(items.size());
    for (const Key &key : keys)
        out.push_back(std::move(items[key.index]));
    return out;
}

} // namespace pairwell
