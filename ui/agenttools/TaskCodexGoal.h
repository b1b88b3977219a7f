#pragma once

#include "ui/agenttools/logic/CodexGoalFlow.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::agenttools {

// "Codex goal": the goal of the task's Codex conversation, read as the
// sheet opens and again while the run works; started from a form, paused
// and resumed.
class TaskCodexGoal : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kSize{505, 406};

    // `close` puts the sheet away. Without a timer the watch waits on a QTimer.
    TaskCodexGoal(WorkspaceModel &model, std::string taskId, std::function<void()> close, QWidget *parent = nullptr,
                  std::unique_ptr<GoalWatchTimer> timer = {});

    CodexGoalFlow &flow() { return *m_flow; }
    QPlainTextEdit *objectiveEditor() const { return m_objective; }
    QLineEdit *budgetField() const { return m_budget; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *closeButton() const { return m_close; }
    // What the scroll area says: the goal's label and objective, or the
    // notice standing in its place, then the status and the error.
    QString shownText() const;

private:
    QWidget *buildHeader();
    QWidget *buildGoal();
    QWidget *buildForm();
    QWidget *buildFooter();
    void redraw();

    std::function<void()> m_dismiss;
    CodexGoalFlow *m_flow = nullptr;
    QWidget *m_goalPage = nullptr;
    QLabel *m_goalLabel = nullptr;
    QLabel *m_goalObjective = nullptr;
    theme::RoleLabel *m_tokens = nullptr;
    theme::RoleLabel *m_time = nullptr;
    QWidget *m_formPage = nullptr;
    QPlainTextEdit *m_objective = nullptr;
    QLineEdit *m_budget = nullptr;
    theme::RoleLabel *m_budgetHint = nullptr;
    theme::RoleLabel *m_notice;
    theme::RoleLabel *m_status;
    theme::RoleLabel *m_error;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace quillmere::agenttools
