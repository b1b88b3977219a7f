#pragma once

#include "pairwell/Error.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace quillmere::sheets {

// What the on-device model suggests for an idea; the new-task sheet uses
// the notes and the definition of done only.
struct SuggestedTaskDetails
{
    std::string title;
    std::string notes;
    std::string definitionOfDone;
    std::optional<std::string> projectName;

    friend bool operator==(const SuggestedTaskDetails &, const SuggestedTaskDetails &) = default;
};

class DraftingError : public pairwell::Error
{
public:
    explicit DraftingError(std::string message) : m_message(std::move(message)) {}
    std::string description() const override { return m_message; }

private:
    std::string m_message;
};

// The on-device model as the new-task sheet sees it: drafting details and
// plans, and whether it can run at all.
class TaskDrafting
{
public:
    virtual ~TaskDrafting() = default;

    // None when the model can run; otherwise the sentence to show.
    virtual std::optional<std::string> unavailableReason() const = 0;
    // Throws DraftingError.
    virtual QCoro::Task<SuggestedTaskDetails> expand(std::string idea) = 0;
    // The whole Markdown plan; throws DraftingError.
    virtual QCoro::Task<std::string> revisePlan(std::string plan, std::string instruction, std::string context) = 0;
};

// There is no on-device model on this system unless one is configured: this
// one never runs, and the sheet falls back to the starter plan.
class UnavailableDrafting : public TaskDrafting
{
public:
    // The on-device model layer's own sentence for a system without one.
    std::optional<std::string> unavailableReason() const override;
    QCoro::Task<SuggestedTaskDetails> expand(std::string idea) override;
    QCoro::Task<std::string> revisePlan(std::string plan, std::string instruction, std::string context) override;
};

// The plan used when none can be drafted. Emptiness is tested on the texts as
// given, untrimmed.
std::string starterPlan(const std::string &title, const std::string &notes, const std::string &definitionOfDone);

} // namespace quillmere::sheets
