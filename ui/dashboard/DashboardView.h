#pragma once

#include "pairwell/ordering/OpenTaskSort.h"
#include "pairwell/taskviews/TaskPageWindow.h"
#include "ui/dashboard/MidnightClock.h"
#include "ui/dashboard/logic/DashboardFigures.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSettings;
class QStackedLayout;
#include <QToolButton>
class QVBoxLayout;
class QWidgetAction;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class RoleLabel;
class ThemedScrollView;
template <class T> class BoardDropdown;
} // namespace quillmere::theme

namespace quillmere::dashboard {

class AttentionTile;
class DashboardTask;
class FlowBar;
class LegendItem;
class ProjectTable;

// The sort of the open-task list as kept in the settings: its title, or
// newest first when the key is absent or holds another text.
pairwell::OpenTaskSort storedSort(const QSettings *settings);
void storeSort(QSettings *settings, pairwell::OpenTaskSort sort);
QString sortTitle(pairwell::OpenTaskSort sort);

// The dashboard page: the day at a glance for one project or all, in one
// scrolling column. It holds the page's choices; the figures and lists are
// derived afresh from the snapshot on every change.
class DashboardView : public QWidget
{
    Q_OBJECT

public:
    static constexpr auto kSortKey = "dashboard.openTaskSort";
    static constexpr int kMaximumWidth = 1540;

    explicit DashboardView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);
    ~DashboardView() override;

    // The page's choices.
    const std::string &scope() const { return m_choice.scope; }
    void setScope(const std::string &scope);
    Attention filter() const { return m_choice.filter; }
    // A tile, legend item or the urgent segment: the filter, and the list
    // back to its first batch even when the filter stays.
    void chooseFilter(Attention filter);
    std::optional<quillmere::Priority> priority() const { return m_choice.priority; }
    void setPriority(std::optional<quillmere::Priority> priority);
    pairwell::OpenTaskSort sort() const { return m_choice.sort; }
    void setSort(pairwell::OpenTaskSort sort);
    std::int64_t revealed() const { return m_page.limit(); }

    // The parts, for tests and the window.
    theme::ThemedScrollView *scrollView() const { return m_scroll; }
    QWidget *column() const { return m_column; }
    QString headerDateText() const;
    QString subtitleText() const;
    theme::BoardDropdown<std::string> *scopePicker() const { return m_scopePicker; }
    QLabel *openCountLabel() const { return m_openCount; }
    QLabel *completionLabel() const { return m_completion; }
    bool overviewIsCompact() const { return m_compactOverview; }
    FlowBar *flowBar() const { return m_flow; }
    const std::vector<LegendItem *> &legend() const { return m_legend; }
    const std::vector<AttentionTile *> &tiles() const { return m_tiles; }
    // The revealed rows, in list order.
    std::vector<DashboardTask *> rows() const;
    QWidget *emptyState() const { return m_empty; }
    QWidget *pageBoundary() const { return m_boundary; }
    QLabel *footerText() const { return m_footerText; }
    QWidget *viewArchiveButton() const { return m_viewArchive; }
    ProjectTable *projectTable() const { return m_table; }
    QLabel *projectSubtitle() const { return m_projectSubtitle; }
    // The "Sort and filter tasks" button and its menu, which the window's
    // toolbar shows while the page does; the Done list ignores both choices,
    // so off the Done filter only.
    QToolButton *sortMenuButton() const { return m_menuButton; }
    QMenu *sortMenu() const { return m_menu; }
    bool showsSortMenu() const;
    QList<QAction *> toolbarActions() const;
    // The panels the page hosts; replaced when the scope changes.
    QWidget *agentActivity() const { return m_activity; }
    QWidget *capture() const { return m_capture; }

    // Reveals more rows while the list's end is within the viewport plus 60.
    void checkBoundary();

    // The clock the page's day is read from (tests); the system clock by
    // default. At each new local day the page is drawn again.
    void setNow(MidnightClock::Now now);
    MidnightClock *midnightClock() const { return m_midnight; }

signals:
    // The page's toolbar actions changed: the menu came or went.
    void toolbarActionsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildOverview();
    QWidget *buildTaskCard();
    QWidget *buildProjects();
    QWidget *buildLinks();
    void buildMenu();

    void refresh();
    void updateHeader();
    void updateOverview(const std::vector<const WorkItem *> &tasks);
    void layoutOverview();
    // The list of the scope's active `tasks`.
    void updateList(const std::vector<const WorkItem *> &tasks);
    void placeRows(const std::vector<const WorkItem *> &list, const QString &today);
    // Whether the list's end is within the viewport plus 60.
    bool boundaryInReach() const;
    void updateProjects(const std::vector<const WorkItem *> &tasks);
    void updateMenu();
    void replacePanels();
    void scheduleBoundaryCheck();
    void buildToolbarButton();
    void tintSortIcon();

    // Today's day key, as the page's clock reads it.
    QString todayKey() const;

    quillmere::WorkspaceModel &m_model;
    MidnightClock *m_midnight = nullptr;
    PageChoice m_choice;
    pairwell::TaskPageWindow m_page;
    std::vector<std::string> m_boardIds;

    theme::ThemedScrollView *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_sections = nullptr;

    QLabel *m_date = nullptr;
    theme::RoleLabel *m_subtitle = nullptr;
    theme::BoardDropdown<std::string> *m_scopePicker = nullptr;

    QWidget *m_overview = nullptr;
    QLabel *m_openCount = nullptr;
    QLabel *m_openWord = nullptr;
    QWidget *m_openBlock = nullptr;
    QLabel *m_completion = nullptr;
    FlowBar *m_flow = nullptr;
    std::vector<LegendItem *> m_legend;
    bool m_compactOverview = false;
    bool m_overviewLaidOut = false;

    QPointer<QWidget> m_activity;
    QPointer<QWidget> m_capture;
    int m_activityIndex = 0;

    std::vector<AttentionTile *> m_tiles;
    QWidget *m_listArea = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    std::vector<std::string> m_listIds;
    std::vector<DashboardTask *> m_rows;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyCaption = nullptr;
    QWidget *m_boundary = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_footerText = nullptr;
    QWidget *m_viewArchive = nullptr;
    std::size_t m_listTotal = 0;
    bool m_boundaryPending = false;

    ProjectTable *m_table = nullptr;
    QLabel *m_projectSubtitle = nullptr;

    QPointer<QToolButton> m_menuButton;
    QMenu *m_menu = nullptr;
    QActionGroup *m_sortGroup = nullptr;
    QActionGroup *m_priorityGroup = nullptr;
    QWidgetAction *m_toolbarAction = nullptr;
    bool m_menuShown = true;
};

} // namespace quillmere::dashboard
