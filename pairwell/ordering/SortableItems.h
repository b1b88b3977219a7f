#pragma once

// What the task sorts need of an item: a text `id`. Items may be records or
// pointers to records (sorting pointers copies no task); key functions always
// receive the record itself.

#include <string_view>
#include <type_traits>

namespace pairwell::ordering {

template <class Item> const auto &record(const Item &item)
{
    if constexpr (std::is_pointer_v<Item>)
        return *item;
    else
        return item;
}

template <class Item> std::string_view itemId(const Item &item)
{
    return std::string_view(record(item).id);
}

} // namespace pairwell::ordering
