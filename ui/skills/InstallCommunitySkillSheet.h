#pragma once

#include "service/records/SkillCatalog.h"
#include "ui/sheets/SheetChrome.h"

#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace quillmere::theme {
template <class T> class BoardDropdown;
class RoleLabel;
class SurfaceFrame;
} // namespace quillmere::theme

namespace quillmere::skills {

class RepositoryLink;

// Hands one community skill's install to an agent: shows what the agent will
// do, fetches the plan for the chosen scope, and asks the service for the
// install task, which it hands to `onStart`. The page closes it then.
class InstallCommunitySkillSheet : public sheets::SheetView
{
    Q_OBJECT

public:
    static constexpr int kWidth = 560;

    InstallCommunitySkillSheet(WorkspaceModel &model, CommunitySkill skill, std::string agent,
                               std::function<void(const WorkItem &)> onStart, QWidget *parent = nullptr);

    const CommunitySkill &skill() const { return m_skill; }
    const std::string &scope() const { return m_scope; }
    const std::string &board() const { return m_board; }
    theme::BoardDropdown<std::string> *projectPicker() const { return m_boards; }
    const std::optional<CommunityInstallPlan> &plan() const { return m_plan; }
    const std::optional<std::string> &error() const { return m_error; }
    bool sending() const { return m_sending; }
    bool copied() const { return m_copied; }

    void setScope(const std::string &scope);
    void setBoard(const std::string &boardId);
    // Return's action: nothing unless the install button is enabled.
    void install();
    void copyPrompt();

protected:
    // Cancel and Escape close the sheet, also while a request is in flight:
    // the request runs to its end all the same.
    void cancel() override;
    void updateLook() override;

private:
    QCoro::Task<> fetchPlan();
    QCoro::Task<> send();
    void setSheetError(std::optional<std::string> error);
    void refreshControls();
    void fillBoards();

    CommunitySkill m_skill;
    std::string m_agent;
    std::function<void(const WorkItem &)> m_onStart;

    std::string m_scope = "global";
    std::string m_board;
    std::optional<CommunityInstallPlan> m_plan;
    std::optional<std::string> m_error;
    bool m_sending = false;
    bool m_copied = false;

    RepositoryLink *m_link = nullptr;
    QPushButton *m_everyProject = nullptr;
    QPushButton *m_thisProject = nullptr;
    theme::RoleLabel *m_boardCaption = nullptr;
    theme::BoardDropdown<std::string> *m_boards = nullptr;
    // The names the project picker shows for its board ids.
    std::map<std::string, QString> m_boardNames;
    theme::SurfaceFrame *m_steps = nullptr;
    QLabel *m_command = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_install = nullptr;
};

} // namespace quillmere::skills
