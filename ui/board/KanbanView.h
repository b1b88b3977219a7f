#pragma once

#include "pairwell/ordering/DoneOrder.h"
#include "service/records/Board.h"
#include "ui/board/logic/BoardDrag.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quillmere::theme {

class ProjectIcon;
class ThemedScrollView;
template <class T> class BoardDropdown;

} // namespace quillmere::theme

namespace quillmere::board {
class ColumnView;
} // namespace quillmere::board

namespace quillmere {
class BoardColumns;
class WorkspaceModel;
struct TaskChange;
struct WorkspaceChange;
} // namespace quillmere

namespace quillmere::board {

// The board page: a project's tasks, or every project's, in one column per
// status, with the page's filter, order and count above. The page owns the
// board's one drag: it measures every drop-relevant area in its own
// coordinates, feeds them to the drag engine and draws the lifted card.
class KanbanView : public QWidget
{
    Q_OBJECT

public:
    // What the main window lends the page: its search field and the menu of
    // project actions. Without them the page makes a plain field and the
    // sheet-opening project actions.
    struct Parts
    {
        std::function<QWidget *(QWidget *parent)> searchField;
        std::function<void(QMenu *menu, const Board &board)> projectActions;
    };

    explicit KanbanView(WorkspaceModel &model, QWidget *parent = nullptr);
    KanbanView(WorkspaceModel &model, Parts parts, QWidget *parent = nullptr);
    ~KanbanView() override;

    BoardDrag &drag() { return m_drag; }
    // Escape during a drag: the lifted card goes back where it was. False
    // when no card is lifted. The main window routes Escape here.
    bool cancelDrag();
    // The visible columns, left to right.
    std::vector<ColumnView *> columns() const;
    ColumnView *column(WorkStatus status) const;
    QString titleText() const;
    QString countText() const;
    QPushButton *newTaskButton() const { return m_newTask; }
    QToolButton *projectOptions() const { return m_options; }
    theme::BoardDropdown<std::optional<Priority>> *priorityFilter() const { return m_priority; }
    theme::BoardDropdown<BoardSort> *sortOrder() const { return m_sort; }
    // Gathers the frames again and moves the drag's target under a still pointer.
    void publishFrames();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTitleRow();
    QWidget *buildControlsRow();
    QWidget *buildBoard();
    void workspaceChanged(const WorkspaceChange &change);
    void redrawCards(const std::vector<TaskChange> &tasks);
    bool reloadChangedColumns(const BoardColumns &columns, const std::vector<TaskChange> &tasks);
    void listChanged(bool resetPages);
    void optionsChanged();
    void updateTitle();
    void updateCount();
    void updateColumns();
    void layoutColumns();
    void focusSideways(ColumnView *from, int direction, int row);
    void followMovedCard();
    void fillProjectMenu(QMenu *menu);

    WorkspaceModel &m_model;
    Parts m_parts;
    BoardDrag m_drag;
    theme::ProjectIcon *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_options = nullptr;
    QPushButton *m_newTask = nullptr;
    theme::BoardDropdown<std::optional<Priority>> *m_priority = nullptr;
    theme::BoardDropdown<BoardSort> *m_sort = nullptr;
    QLabel *m_count = nullptr;
    theme::ThemedScrollView *m_scroll = nullptr;
    QWidget *m_strip = nullptr;
    std::array<ColumnView *, 4> m_columns{};
    QWidget *m_liftedLayer = nullptr;
    std::optional<Priority> m_shownPriority;
    BoardSort m_shownSort = BoardSort::manual;
    pairwell::DoneOrder m_shownDoneOrder = pairwell::DoneOrder::recent;
    bool m_publishing = false;
    // A card moved to another column by the keyboard, and the column it left:
    // the focus follows it once the snapshot shows it there.
    std::optional<std::pair<std::string, WorkStatus>> m_follow;
};

} // namespace quillmere::board
