#include "ui/sheets/logic/TaskDrafting.h"

#include "pairwell/markdown/TaskPlan.h"
#include "platform/ondevice/OnDeviceModel.h"

namespace quillmere::sheets {

std::optional<std::string> UnavailableDrafting::unavailableReason() const
{
    return ondevice::unavailableReason(ondevice::Availability::notEligible);
}

QCoro::Task<SuggestedTaskDetails> UnavailableDrafting::expand(std::string)
{
    throw DraftingError(*unavailableReason());
    co_return {};
}

QCoro::Task<std::string> UnavailableDrafting::revisePlan(std::string, std::string, std::string)
{
    throw DraftingError(*unavailableReason());
    co_return {};
}

std::string starterPlan(const std::string &title, const std::string &notes, const std::string &definitionOfDone)
{
    return pairwell::TaskPlan::starter(title, notes, definitionOfDone);
}

} // namespace quillmere::sheets
