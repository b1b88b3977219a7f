#pragma once

#include "pairwell/Error.h"
#include "platform/ondevice/OnDeviceModel.h"
#include "service/records/SkillCatalog.h"

#include <qcoro/qcorotask.h>

#include <QObject>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace quillmere::sheets {

// What the on-device model suggests for an idea; the new-task sheet uses
// the notes and the definition of done only. The dashboard's quick capture
// takes the same details from an agent's draft, or builds them from the idea.
struct SuggestedTaskDetails
{
    std::string title;
    std::string notes;
    std::string definitionOfDone;
    std::optional<std::string> projectName;

    // The longest idea the quick capture takes, in UTF-16 units after
    // trimming white space and line breaks at both ends.
    static constexpr std::size_t captureLimit = 2000;

    // The details of an agent's draft.
    static SuggestedTaskDetails from(const AgentDraft &draft);
    // Good enough to save as drafted: title, notes and definition of done
    // not blank, the title at most 500 UTF-16 units, the notes at most 8,000
    // UTF-8 bytes, the definition of done at most 10,000 UTF-16 units.
    bool isUsableForCapture() const;
    // A task made from the idea itself: white space runs collapsed to one
    // space; a title over 500 units is cut to 499 and "…", and then the notes
    // hold the whole idea.
    static SuggestedTaskDetails fromIdea(std::string_view idea);

    friend bool operator==(const SuggestedTaskDetails &, const SuggestedTaskDetails &) = default;
};

// The idea as the quick capture counts it: trimmed at both ends.
std::string trimmedIdea(std::string_view idea);
bool isOverCaptureLimit(std::string_view trimmedIdea);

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

    // None when the model can run; otherwise the sentence to show. Asked on
    // every call: nothing is kept.
    virtual std::optional<std::string> unavailableReason() const = 0;
    // Details drafted from the idea; with a list of project names, the
    // suggested project is one of them or none. Throws DraftingError, or
    // ondevice::CancelledError after `cancel()`.
    virtual QCoro::Task<SuggestedTaskDetails> expand(std::string idea,
                                                     std::optional<std::vector<std::string>> projects) = 0;
    // The whole Markdown plan; throws DraftingError.
    virtual QCoro::Task<std::string> revisePlan(std::string plan, std::string instruction, std::string context) = 0;
    // Stops the drafts that are running; their callers drop the answer.
    virtual void cancel() {}
};

// Drafting over the on-device model. A plan is revised the one way the plan
// editor revises it.
class OnDeviceDrafting : public QObject, public TaskDrafting
{
public:
    explicit OnDeviceDrafting(ondevice::OnDeviceModel &model, QObject *parent = nullptr);
    ~OnDeviceDrafting() override;

    std::optional<std::string> unavailableReason() const override;
    QCoro::Task<SuggestedTaskDetails> expand(std::string idea,
                                             std::optional<std::vector<std::string>> projects) override;
    QCoro::Task<std::string> revisePlan(std::string plan, std::string instruction, std::string context) override;
    void cancel() override;

private:
    std::shared_ptr<ondevice::Cancellation> start();

    ondevice::OnDeviceModel &m_model;
    std::vector<std::weak_ptr<ondevice::Cancellation>> m_running;
};

// The sentence of a draft the model could not make.
inline constexpr std::string_view kDraftFailed =
    "The on-device model couldn’t draft details for this idea. Try rephrasing it or add details yourself.";

// The drafted answer's schema, and the details it gives: none when the
// title, the summary, the steps or the checks are empty. A project name is
// kept only when it is one of `projects`.
ondevice::GenerationSchema draftSchema();
std::optional<SuggestedTaskDetails> draftedDetails(const pairwell::json::Value &answer,
                                                   const std::optional<std::vector<std::string>> &projects);

// The plan used when none can be drafted. Emptiness is tested on the texts as
// given, untrimmed.
std::string starterPlan(const std::string &title, const std::string &notes, const std::string &definitionOfDone);

} // namespace quillmere::sheets
