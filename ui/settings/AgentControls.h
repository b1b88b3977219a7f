#pragma once

#include "ui/settings/logic/AgentControlsState.h"

#include <QWidget>

namespace quillmere::theme {

template <class T> class BoardDropdown;
class AgentBrandLabel;
class GlassToggle;

} // namespace quillmere::theme

class QProgressBar;
class QPushButton;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

class SymbolText;

// The task agent's section: the default agent, its permission mode, the
// global working folder and the local agent connection, each read from and
// written straight back to the service. Settings shows it as it is; the
// send sheet's setup group (`settingUpSend`) shows the one installed agent
// in place of the agent picker. Loads each time it is shown.
class AgentControls : public QWidget
{
    Q_OBJECT

public:
    // An empty `chooseFolder` is the system's folder chooser.
    AgentControls(quillmere::WorkspaceModel &model, bool settingUpSend = false,
                  quillmere::settings::AgentControlsState::ChooseFolder chooseFolder = {}, QWidget *parent = nullptr);

    quillmere::settings::AgentControlsState &state() const { return *m_state; }

    QProgressBar *spinner() const { return m_spinner; }
    // Items that the connection's readiness disables, as one group.
    QWidget *agentGroup() const { return m_group; }
    QWidget *singleAgentRow() const { return m_singleRow; }
    QWidget *agentPickerRow() const { return m_pickerRow; }
    theme::BoardDropdown<quillmere::Agent> *agentDropdown() const { return m_agent; }
    QPushButton *installLink() const { return m_install; }
    theme::RoleLabel *geminiNote() const { return m_geminiNote; }
    theme::BoardDropdown<quillmere::AgentPermission> *permissionDropdown() const { return m_permission; }
    theme::RoleLabel *permissionExplanation() const { return m_explanation; }
    theme::RoleLabel *rootFullAccessNote() const { return m_rootNote; }
    SymbolText *folderLabel() const { return m_folder; }
    QPushButton *chooseFolderButton() const { return m_choose; }
    QPushButton *clearFolderButton() const { return m_clear; }
    theme::GlassToggle *connectionToggle() const { return m_toggle; }
    theme::RoleLabel *connectionError() const { return m_connectionError; }
    theme::RoleLabel *errorLine() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeAgentRows();
    QWidget *makePermissionRows();
    QWidget *makeFolderRows();
    void refreshView();
    void updateIcons();

    quillmere::settings::AgentControlsState *m_state;
    QWidget *m_content = nullptr;
    QProgressBar *m_spinner = nullptr;
    QWidget *m_group = nullptr;
    QWidget *m_singleRow = nullptr;
    theme::AgentBrandLabel *m_singleBrand = nullptr;
    QWidget *m_pickerRow = nullptr;
    theme::BoardDropdown<quillmere::Agent> *m_agent = nullptr;
    QPushButton *m_install = nullptr;
    theme::RoleLabel *m_geminiNote = nullptr;
    theme::BoardDropdown<quillmere::AgentPermission> *m_permission = nullptr;
    theme::RoleLabel *m_explanation = nullptr;
    theme::RoleLabel *m_rootNote = nullptr;
    SymbolText *m_folder = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_clear = nullptr;
    QWidget *m_connectionBlock = nullptr;
    theme::GlassToggle *m_toggle = nullptr;
    theme::RoleLabel *m_connectionError = nullptr;
    theme::RoleLabel *m_error = nullptr;
};

} // namespace quillmere::settings
