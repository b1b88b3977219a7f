#include "pairwell/ordering/DoneOrder.h"

namespace pairwell {

std::string_view title(DoneOrder order)
{
    switch (order) {
    case DoneOrder::recent:
        return "Recently completed";
    case DoneOrder::oldest:
        return "Oldest completed";
    case DoneOrder::manual:
        return "Manual order";
    }
    return {};
}

} // namespace pairwell
