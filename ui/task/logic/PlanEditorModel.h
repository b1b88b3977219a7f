#pragma once

#include "platform/ondevice/OnDeviceModel.h"
#include "ui/task/logic/DraftTimer.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::task {

// What the caller gives the plan editor.
struct PlanEditorInputs
{
    std::string markdown;                // the plan as saved now
    std::optional<std::string> draft;    // an unsaved draft remembered earlier
    std::optional<std::string> proposal; // a revision suggested before opening
    std::string reference;               // the task key, or its id
    std::string context;                 // passed to the model with every action

    friend bool operator==(const PlanEditorInputs &, const PlanEditorInputs &) = default;
};

// Returns once the plan is saved; throws an error with a sentence otherwise.
using SavePlan = std::function<QCoro::Task<void>(std::string markdown)>;
// With text: remember this unsaved draft; with none: forget the remembered one.
using PersistDraft = std::function<void(std::optional<std::string> draft)>;

// The state and rules of the plan editor: the draft and its debounced
// persistence, saving, closing, import and export, and the on-device model's
// revisions behind a suggestion the user applies, discards or undoes.
class PlanEditorModel : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPersistDelay{400};
    static constexpr const char *kProofreadInstruction =
        "Proofread this plan. Preserve its meaning, facts and Markdown structure.";
    static constexpr const char *kDraftInstruction =
        "Draft an actionable Markdown plan with steps and verification checks.";
    static constexpr const char *kStaleEdit =
        "You edited the plan while AI was working. Run the revision again to use your latest text.";

    enum Mode { preview = 0, markdown = 1 };

    PlanEditorModel(PlanEditorInputs inputs, SavePlan save, PersistDraft persistDraft, ondevice::OnDeviceModel &model,
                    std::unique_ptr<DraftTimer> timer = nullptr, QObject *parent = nullptr);
    ~PlanEditorModel() override;

    const std::string &draft() const { return m_draft; }
    const std::string &original() const { return m_original; }
    const std::string &reference() const { return m_reference; }
    bool dirty() const { return m_draft != m_original; }
    int mode() const { return m_mode; }
    const std::string &instruction() const { return m_instruction; }
    const std::optional<std::string> &candidate() const { return m_candidate; }
    const std::optional<std::string> &beforeAI() const { return m_beforeAI; }
    bool generating() const { return m_generation != nullptr; }
    bool saving() const { return m_saving; }
    const std::optional<std::string> &error() const { return m_error; }
    bool closedIntentionally() const { return m_closedIntentionally; }
    // Asked of the model each time; none when its actions can be offered.
    std::optional<std::string> unavailableReason() const;

    QString title() const;
    QString closeTitle() const { return dirty() ? QStringLiteral("Cancel") : QStringLiteral("Close"); }
    QString saveTitle() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"); }
    bool canSave() const { return !m_saving && !generating() && !m_candidate && dirty(); }
    bool canExport() const { return !m_draft.empty(); }
    bool canProofread() const { return !m_draft.empty(); }
    QString reviseTitle() const;

    void setDraft(std::string draft);
    void setMode(int mode);
    void setInstruction(std::string instruction);

    // The header button: forgets the remembered draft and closes, unasked.
    void close();
    QCoro::Task<> save();
    // The editor left the screen: a draft not saved or dropped on purpose is
    // handed to `persistDraft` once.
    void leave();
    void appear() { m_onScreen = true; }

    void proofread();
    void reviseOrDraft();
    void stop();
    void applyCandidate();
    void discardCandidate();
    void undoAI();

    // Reads at most one byte past the plan file limit, so a huge file is
    // refused without being read whole.
    void importFile(const QString &path);
    void exportFile(const QString &path);
    void showFailure(std::string sentence);

signals:
    void changed();
    void dismissRequested();

private:
    void revise(std::string instruction);
    QCoro::Task<> runRevision(std::string snapshot, std::string instruction,
                              std::shared_ptr<ondevice::Cancellation> cancellation);
    void persistNow();
    void stopBackgroundWork();

    std::string m_draft;
    int m_mode = preview;
    std::string m_instruction;
    std::optional<std::string> m_candidate;
    std::optional<std::string> m_beforeAI;
    std::shared_ptr<ondevice::Cancellation> m_generation;
    bool m_saving = false;
    std::optional<std::string> m_error;
    bool m_closedIntentionally = false;
    bool m_onScreen = true;
    const std::string m_original;
    const std::string m_reference;
    const std::string m_context;
    SavePlan m_save;
    PersistDraft m_persistDraft;
    ondevice::OnDeviceModel &m_model;
    std::unique_ptr<DraftTimer> m_timer;
};

} // namespace quillmere::task
