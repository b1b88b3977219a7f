#pragma once

#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/logic/SendOptions.h"
#include "ui/theme/BoardDropdown.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::theme {
class AgentBrandLabel;
} // namespace quillmere::theme

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quillmere::sheets {

// Hands a staged write to a coding agent: the agent, its model and an
// optional revision request complete the model's pending send.
class SendView : public SheetView
{
    Q_OBJECT

public:
    using AgentChoice = std::optional<pairwell::PhoneAgent>;
    using ModelChoice = std::optional<std::string>;

    explicit SendView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    const std::optional<quillmere::sheets::AgentOptions> &options() const { return m_options; }
    const quillmere::sheets::SendChoices &choices() const { return m_choices; }
    QPushButton *sendButton() const { return m_send; }
    QPlainTextEdit *commentField() const { return m_comment; }
    theme::BoardDropdown<AgentChoice> *agentDropdown() const { return m_agent; }
    theme::BoardDropdown<ModelChoice> *modelDropdown() const { return m_modelPicker; }
    bool setupExpanded() const;
    // The agent settings section shown in the "Agent setup" group above
    // "Refresh agents". The sheet takes it over; whoever creates the sheet
    // gives it, since the settings views build on this folder.
    void setSetupSection(QWidget *section);
    QWidget *setupSection() const { return m_setupSection; }

    void chooseAgent(AgentChoice agent);
    void chooseModel(ModelChoice model);
    QCoro::Task<> load();
    void send();

protected:
    void cancel() override;
    void updateLook() override;

private:
    QCoro::Task<> runSend();
    void startLoad();
    void setSetupExpanded(bool expanded);
    void updateRows();
    void updateSendEnabled();
    void workspaceChanged();

    std::optional<quillmere::sheets::AgentOptions> m_options;
    quillmere::sheets::SendChoices m_choices;
    std::optional<std::int64_t> m_seenRevision;
    bool m_updatingRows = false;

    QLabel *m_taskTitle;
    QWidget *m_folderLine;
    theme::RoleLabel *m_folder;
    QLabel *m_folderSymbol;
    QProgressBar *m_loading;
    QWidget *m_agentRow;
    theme::AgentBrandLabel *m_agentBrand;
    theme::BoardDropdown<AgentChoice> *m_agent;
    theme::BoardDropdown<ModelChoice> *m_modelPicker;
    QPlainTextEdit *m_comment;
    DisclosureButton *m_setupToggle;
    QWidget *m_setup;
    QWidget *m_setupSection = nullptr;
    QPushButton *m_send;
};

} // namespace quillmere::sheets
