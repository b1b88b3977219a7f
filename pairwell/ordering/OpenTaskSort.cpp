#include "pairwell/ordering/OpenTaskSort.h"

namespace pairwell {

std::string_view rawValue(OpenTaskSort sort)
{
    switch (sort) {
    case OpenTaskSort::newest:
        return "Newest first";
    case OpenTaskSort::priority:
        return "Priority";
    case OpenTaskSort::dueDate:
        return "Due date";
    }
    return {};
}

std::optional<OpenTaskSort> openTaskSortFromRawValue(std::string_view text)
{
    for (const OpenTaskSort sort : kAllOpenTaskSorts)
        if (rawValue(sort) == text)
            return sort;
    return std::nullopt;
}

OpenTaskSort storedOpenTaskSort(std::optional<std::string_view> stored)
{
    return stored ? openTaskSortFromRawValue(*stored).value_or(OpenTaskSort::newest) : OpenTaskSort::newest;
}

} // namespace pairwell
