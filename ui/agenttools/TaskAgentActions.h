#pragma once

#include "service/records/Agent.h"
#include "ui/agenttools/logic/AgentActionsFlow.h"

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::agenttools {

// "Skills and commands": the skills and commands one agent offers for a
// task, filtered by a query; a skill's reference goes in front of the
// draft, a command's invocation onto the clipboard.
class TaskAgentActions : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kSize{570, 485};

    // `insert` puts the text in front of the draft and answers whether it
    // fitted; `close` puts the sheet away.
    TaskAgentActions(WorkspaceModel &model, std::string taskId, Agent agent,
                     std::function<bool(const std::string &text)> insert, std::function<void()> close,
                     QWidget *parent = nullptr);

    AgentActionsFlow &flow() { return *m_flow; }
    QLineEdit *queryField() const { return m_query; }
    QPushButton *closeButton() const { return m_close; }
    // The row buttons in the list's order.
    QList<QPushButton *> rowButtons() const;
    // The notice that stands instead of the rows; empty while rows show.
    QString notice() const;

private:
    void redraw();
    QWidget *row(const agent_actions::Action &action);

    AgentActionsFlow *m_flow;
    std::function<void()> m_dismiss;
    QLineEdit *m_query;
    QPushButton *m_close;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    theme::RoleLabel *m_notice;
};

} // namespace quillmere::agenttools
