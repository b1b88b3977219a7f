#pragma once

#include "ui/skills/InstallCommunitySkillSheet.h"
#include "ui/skills/logic/SkillsPageState.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

class QAction;
class QActionGroup;
class QWidgetAction;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::sheets {
class SheetOverlay;
} // namespace quillmere::sheets

namespace quillmere::theme {
class FilterPill;
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::skills {

// The Skills page: the community's skills by category and the maker's own,
// for one agent at a time, with their installs. A new page (and a new load)
// each time the page shows; its agent picker goes into the window's toolbar
// while it shows. The install sheet goes onto `overlay`, the window's sheet
// layer.
class ProductivitySkillsView : public QWidget
{
    Q_OBJECT

public:
    ProductivitySkillsView(WorkspaceModel &model, sheets::SheetOverlay *overlay, QWidget *parent = nullptr);
    ~ProductivitySkillsView() override;

    SkillsPageState &state() const { return *m_state; }
    // For the window's toolbar: the picker's "Agent" title, then "Claude
    // Code", "Codex", "Gemini", exclusive and checkable.
    QList<QAction *> toolbarActions() const;
    InstallCommunitySkillSheet *installSheet() const { return m_sheet; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void applySearchLook();
    void updateControls();
    void rebuildContent();
    QWidget *communitySection(const CommunityCatalog::Category &category);
    QWidget *communityRow(const CommunitySkill &skill);
    QWidget *makerSection();
    QWidget *makerRow(const SkillCatalog::Skill &skill, const std::set<std::string> &present);
    void copyMcpPrompt();
    void openTask(const WorkItem &task);
    void followInstalling();

    WorkspaceModel &m_model;
    QPointer<sheets::SheetOverlay> m_overlay;
    SkillsPageState *m_state;
    QWidgetAction *m_agentLabel = nullptr;
    QActionGroup *m_agents = nullptr;
    QLabel *m_glass = nullptr;
    QLineEdit *m_search = nullptr;
    QBoxLayout *m_bar = nullptr;
    int m_wideBar = 0;
    std::map<SkillFilter, theme::FilterPill *> m_pills;
    theme::RoleLabel *m_error = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<InstallCommunitySkillSheet> m_sheet;
    // The sheet on show, only to recognise it as it goes.
    const QObject *m_shownSheet = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace quillmere::skills
