#include "ui/sheets/logic/TaskDrafting.h"

#include "ui/sheets/logic/NewTaskRules.h"

#include "pairwell/markdown/TaskPlan.h"
#include "platform/ondevice/OnDeviceModel.h"

#include <QString>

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

namespace {

bool blank(const std::string &text)
{
    return QString::fromUtf8(text).trimmed().isEmpty();
}

} // namespace

SuggestedTaskDetails SuggestedTaskDetails::from(const AgentDraft &draft)
{
    return {.title = draft.title,
            .notes = draft.notes,
            .definitionOfDone = draft.definitionOfDone,
            .projectName = draft.projectName};
}

bool SuggestedTaskDetails::isUsableForCapture() const
{
    return !blank(title) && !blank(notes) && !blank(definitionOfDone)
           && QString::fromUtf8(title).size() <= kMaxTitleUnits && notes.size() <= 8000
           && std::size_t(QString::fromUtf8(definitionOfDone).size()) <= 10000;
}

SuggestedTaskDetails SuggestedTaskDetails::fromIdea(std::string_view idea)
{
    const QString whole = QString::fromUtf8(idea);
    QString title = whole.simplified();
    std::string notes;
    if (title.size() > kMaxTitleUnits) {
        title.truncate(kMaxTitleUnits - 1);
        // Never half a character: a pair of surrogates stays whole or goes.
        if (!title.isEmpty() && title.back().isHighSurrogate())
            title.chop(1);
        title += QChar(0x2026);
        notes = std::string(idea);
    }
    return {.title = title.toStdString(), .notes = std::move(notes), .definitionOfDone = {}, .projectName = {}};
}

std::string trimmedIdea(std::string_view idea)
{
    return QString::fromUtf8(idea).trimmed().toStdString();
}

bool isOverCaptureLimit(std::string_view trimmed)
{
    return std::size_t(QString::fromUtf8(trimmed).size()) > SuggestedTaskDetails::captureLimit;
}

std::string starterPlan(const std::string &title, const std::string &notes, const std::string &definitionOfDone)
{
    return pairwell::TaskPlan::starter(title, notes, definitionOfDone);
}

} // namespace quillmere::sheets
