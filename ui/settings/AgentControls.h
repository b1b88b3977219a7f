#pragma once

#include "ui/settings/logic/AgentControlsState.h"

#include <QWidget>

template <class T> class BoardDropdown;
class AgentBrandLabel;
class GlassToggle;
class QProgressBar;
class QPushButton;
class SheetLabel;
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
    BoardDropdown<quillmere::Agent> *agentDropdown() const { return m_agent; }
    QPushButton *installLink() const { return m_install; }
    SheetLabel *geminiNote() const { return m_geminiNote; }
    BoardDropdown<quillmere::AgentPermission> *permissionDropdown() const { return m_permission; }
    SheetLabel *permissionExplanation() const { return m_explanation; }
    SymbolText *folderLabel() const { return m_folder; }
    QPushButton *chooseFolderButton() const { return m_choose; }
    QPushButton *clearFolderButton() const { return m_clear; }
    GlassToggle *connectionToggle() const { return m_toggle; }
    SheetLabel *connectionError() const { return m_connectionError; }
    SheetLabel *errorLine() const { return m_error; }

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
    AgentBrandLabel *m_singleBrand = nullptr;
    QWidget *m_pickerRow = nullptr;
    BoardDropdown<quillmere::Agent> *m_agent = nullptr;
    QPushButton *m_install = nullptr;
    SheetLabel *m_geminiNote = nullptr;
    BoardDropdown<quillmere::AgentPermission> *m_permission = nullptr;
    SheetLabel *m_explanation = nullptr;
    SymbolText *m_folder = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_clear = nullptr;
    QWidget *m_connectionBlock = nullptr;
    GlassToggle *m_toggle = nullptr;
    SheetLabel *m_connectionError = nullptr;
    SheetLabel *m_error = nullptr;
};
