#include "ui/sheets/logic/TaskDrafting.h"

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
    return "# " + title + "\n\n## Goal\n\n" + (notes.empty() ? title : notes)
           + "\n\n## Steps\n\n- [ ] Confirm the approach.\n- [ ] Complete the work.\n- [ ] Verify the result.\n\n"
             "## Definition of done\n\n"
           + (definitionOfDone.empty() ? std::string("The result is complete and verified.") : definitionOfDone) + "\n";
}

} // namespace quillmere::sheets
