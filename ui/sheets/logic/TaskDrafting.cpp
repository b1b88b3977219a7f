#include "ui/sheets/logic/TaskDrafting.h"

#include "pairwell/markdown/TaskPlan.h"

namespace quillmere::sheets {

QCoro::Task<SuggestedTaskDetails> UnavailableDrafting::expand(std::string)
{
    throw DraftingError(kReason);
    co_return {};
}

QCoro::Task<std::string> UnavailableDrafting::revisePlan(std::string, std::string, std::string)
{
    throw DraftingError(kReason);
    co_return {};
}

std::string starterPlan(const std::string &title, const std::string &notes, const std::string &definitionOfDone)
{
    return pairwell::TaskPlan::starter(title, notes, definitionOfDone);
}

} // namespace quillmere::sheets
