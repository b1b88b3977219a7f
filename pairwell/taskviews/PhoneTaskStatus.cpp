#include "pairwell/taskviews/PhoneTaskStatus.h"

#include <string>

namespace pairwell {

std::string_view title(PhoneTaskPriority priority)
{
    return priority == PhoneTaskPriority::none ? "No priority" : json::textOf(priority);
}

} // namespace pairwell
