#pragma once

// The join of two pages of one paged task log: entries of both, each id once
// (the first list's copy wins), ordered by their number, highest first.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pairwell::detail {

template <class Entry, class Number>
std::vector<Entry> mergeEntries(const std::vector<Entry> &first, const std::vector<Entry> &second, Number number)
{
    std::vector<Entry> merged;
    merged.reserve(first.size() + second.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(first.size() + second.size());
    for (const auto *list : {&first, &second})
        for (const Entry &entry : *list)
            if (seen.insert(entry.id).second)
                merged.push_back(entry);
    // Stable, so entries of one number keep the order in which they came.
    std::stable_sort(merged.begin(), merged.end(),
                     [&](const Entry &a, const Entry &b) { return number(a) > number(b); });
    return merged;
}

} // namespace pairwell::detail
