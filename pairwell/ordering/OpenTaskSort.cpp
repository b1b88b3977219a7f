#include "pairwell/ordering/OpenTaskSort.h"

namespace pairwell {

OpenTaskSort storedOpenTaskSort(std::optional<std::string_view> stored)
{
    return stored ? json::valueOf<OpenTaskSort>(*stored).value_or(OpenTaskSort::newest) : OpenTaskSort::newest;
}

} // namespace pairwell
