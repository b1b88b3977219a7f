#pragma once

#include "service/records/AgentRun.h"

#include <QTimer>
#include <QWidget>

namespace quillmere::theme {
class AgentThinkingText;
} // namespace quillmere::theme

class QLabel;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// Where an agent's run on a task stands, in one line: the agent indicator
// (swaying while the agent works and the main window is active) and the
// run's label, gleaming while the agent works with nothing pending, "Needs
// you" while it waits for the user.
class AgentRunStatus : public QWidget
{
    Q_OBJECT

public:
    AgentRunStatus(quillmere::WorkspaceModel &model, quillmere::AgentRun run, qreal size, QWidget *parent = nullptr);

    const quillmere::AgentRun &run() const { return m_run; }
    void setRun(quillmere::AgentRun run);
    QString text() const;
    bool animates() const;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // The indicator sways only while the agent works, the window is the
    // user's and motion is not reduced.
    void followMotion();

    quillmere::WorkspaceModel &m_model;
    quillmere::AgentRun m_run;
    QWidget *m_indicator;
    QLabel *m_label;
    theme::AgentThinkingText *m_thinking;
    QTimer m_frames;
};

} // namespace quillmere::task
