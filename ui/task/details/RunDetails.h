#pragma once

#include "service/ops/OperationRequest.h"
#include "service/records/AgentRun.h"
#include "service/records/OperationNames.h"
#include "service/records/Responses.h"
#include "ui/task/details/logic/RunRules.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::theme {
class AgentBrandLabel;
} // namespace quillmere::theme

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {
class PanelSheet;
} // namespace quillmere::task

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task::details {
class RecoveryLookup;
} // namespace quillmere::task::details

namespace quillmere::task {

// The details panel's block for the task's agent run: its status and
// summary, a pending approval, and the run-level actions that need no
// conversation screen (stop, open the conversation in the agent's own CLI,
// resume with instructions). It keeps its state while the panel shows a
// run, whichever run of the task that is.
class RunDetails : public QWidget
{
    Q_OBJECT

public:
    RunDetails(quillmere::WorkspaceModel &model, quillmere::AgentRun run, std::int64_t taskRevision,
               QWidget *parent = nullptr);

    void setRun(quillmere::AgentRun run, std::int64_t taskRevision);
    const quillmere::AgentRun &run() const { return m_run; }

    // The run-level actions, as the buttons start them.
    void answer(bool allow);
    void stop();
    void openConversation();
    void showContinuation();
    // The sheets on show, for tests.
    PanelSheet *continuationSheet() const { return m_continuationSheet; }
    PanelSheet *resumeSheet() const { return m_resumeSheet; }
    const std::optional<details::RunRules::ResumeInClaude> &resumeCommand() const
    {
        return m_resumeCommand;
    }
    bool copied() const { return m_copied; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *allowButton() const { return m_allow; }
    QWidget *approvalBlock() const { return m_approval; }
    QLabel *summaryLabel() const { return m_summary; }
    QWidget *openHint() const;
    bool queuing() const { return m_queuing; }
    QString continuation() const { return m_continuation; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void perform(quillmere::ops::Call<quillmere::EmptyResponse> call);
    void queueContinuation();
    void showResumeInClaude();
    bool connectionReady() const;

    quillmere::WorkspaceModel &m_model;
    quillmere::AgentRun m_run;
    std::int64_t m_taskRevision;
    details::RecoveryLookup *m_lookup;
    bool m_opening = false;
    std::optional<quillmere::Agent> m_openIconAgent;
    bool m_built = false;
    bool m_queuing = false;
    bool m_copied = false;
    QString m_continuation;
    std::optional<details::RunRules::ResumeInClaude> m_resumeCommand;
    QPointer<PanelSheet> m_continuationSheet;
    QPointer<PanelSheet> m_resumeSheet;

    theme::AgentBrandLabel *m_brand;
    QLabel *m_status;
    QLabel *m_summary;
    QWidget *m_approval;
    QLabel *m_approvalTitle;
    QLabel *m_approvalDetails;
    QPushButton *m_allow;
    QPushButton *m_open;
    QPushButton *m_stop;
    QPushButton *m_resume;
    theme::RoleLabel *m_hint;
};

} // namespace quillmere::task
