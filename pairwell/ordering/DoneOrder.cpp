#include "pairwell/ordering/DoneOrder.h"

namespace pairwell {

std::string_view rawValue(DoneOrder order)
{
    return json::enumText(order, kDoneOrderTexts);
}

std::optional<DoneOrder> doneOrderFromRawValue(std::string_view text)
{
    for (const auto &[order, raw] : kDoneOrderTexts)
        if (raw == text)
            return order;
    return std::nullopt;
}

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

DoneOrder decode(const json::Value &v, const json::Path &p, json::Tag<DoneOrder>)
{
    return json::decodeEnum(v, p, kDoneOrderTexts);
}

json::Value encode(DoneOrder order)
{
    return std::string(rawValue(order));
}

} // namespace pairwell
