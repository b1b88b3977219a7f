#pragma once

#include "ui/settings/logic/AgentSkillState.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

// "Agent skill": installs the app's skill for each coding agent and shows
// where it lies. Reads the agents again whenever it comes into view and
// whenever the application becomes active.
class AgentSkillSection : public QWidget
{
    Q_OBJECT

public:
    AgentSkillSection(quillmere::WorkspaceModel &model, quillmere::platform::FileRevealer *revealer,
                      QWidget *parent = nullptr);

    quillmere::settings::AgentSkillState &state() const { return *m_state; }
    // The line shown for an agent; null when the agent has no row.
    QWidget *line(const std::string &agentId) const;
    QPushButton *showInFilesButton() const { return m_showInFiles; }
    theme::RoleLabel *sessionNote() const { return m_sessionNote; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *makeLine(const quillmere::settings::SkillRow &row);

    quillmere::settings::AgentSkillState *m_state;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    theme::RoleLabel *m_sessionNote;
    QPushButton *m_showInFiles;
};

} // namespace quillmere::settings
