#pragma once

#include "service/records/Agent.h"
#include "service/records/WorkItem.h"
#include "ui/task/sheets/logic/DraftTextFlow.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::platform {
class LoginSession;
} // namespace quillmere::platform

namespace quillmere::task {

// "Draft text with <agent>": the agent drafts a title, a summary for the
// message or a commit message from a context the user writes; the user may
// edit the draft and use it. Leaving while drafting withdraws the request.
class TaskDraftText : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        quillmere::Agent agent = quillmere::Agent::claude;
        std::optional<std::string> model;
        std::optional<QString> modelTitle;
        std::optional<std::string> effort;
        // Adds a summary to the composer's message draft; false when it does not fit.
        std::function<bool(const QString &summary)> insert;
        // Puts the sheet away.
        std::function<void()> close;
    };

    TaskDraftText(quillmere::WorkspaceModel &model, quillmere::WorkItem task, Options options,
                  QWidget *parent = nullptr);
    ~TaskDraftText() override;

    DraftTextFlow &flow() { return *m_flow; }
    QPlainTextEdit *contextEditor() const { return m_context; }
    QPlainTextEdit *resultEditor() const { return m_result; }
    QPushButton *generateButton() const { return m_generate; }
    QPushButton *useButton() const { return m_use; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *chip(DraftTextFlow::Kind kind) const;
    QString messageText() const;
    // Withdraws the draft in flight whenever `session` says the user's login
    // stopped being the active one, leaving the sheet open.
    void followLoginSession(quillmere::platform::LoginSession &session);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    DraftTextFlow *makeFlow();
    QWidget *buildHeader();
    QHBoxLayout *buildChips();
    void buildContext(QVBoxLayout *column);
    void buildProgress();
    QHBoxLayout *buildFooter();
    void connectControls();
    void refresh();
    void use();
    void dismiss();

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkItem m_task;
    Options m_options;
    DraftTextFlow *m_flow;
    QPushButton *m_chips[3];
    QPlainTextEdit *m_context;
    QWidget *m_progress;
    QLabel *m_resultLabel;
    QPlainTextEdit *m_result;
    theme::RoleLabel *m_message;
    QPushButton *m_generate;
    QPushButton *m_use;
    QPushButton *m_cancel;
    QPushButton *m_close;
    bool m_applying = false;
};

} // namespace quillmere::task
