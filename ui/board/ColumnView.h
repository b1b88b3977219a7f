#pragma once

#include "ui/board/logic/BoardDrag.h"

#include <QWidget>

#include <string_view>
#include <unordered_set>

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QToolButton;

namespace quillmere::board {
class ColumnWell;
class ColumnHeading;
} // namespace quillmere::board

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::board {

// One status column of the board: its heading (symbol, title, count, the
// Done order menu, the add button) over its well of cards. It reads its
// tasks from the model and takes its drop feedback from the board's drag.
class ColumnView : public QWidget
{
    Q_OBJECT

public:
    // `board` is the widget whose coordinates every drag frame is measured in.
    ColumnView(WorkStatus status, WorkspaceModel &model, BoardDrag &drag, QWidget *board, QWidget *parent = nullptr);

    WorkStatus status() const { return m_status; }
    ColumnWell &well() const { return *m_well; }
    // Reads the column's tasks again (a new snapshot, search or filter).
    // With `changed` (see ColumnWell::setTasks), the cards of the tasks that
    // did not change are kept.
    void reload(const std::unordered_set<std::string_view> *changed = nullptr);
    // Back to the first six cards, scrolled to the top.
    void resetPage();
    // The Done order changed: back to the top of the new order.
    void doneOrderChanged();

    void collectFrames(DragFrames &frames) const;
    QString headingText() const;
    // The narrowest width at which the heading shows its whole title, its
    // count and its controls.
    qreal headingWidth() const;
    QToolButton *doneSortButton() const { return m_sort; }
    theme::IconButton *addButton() const { return m_addButton; }

signals:
    void framesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void dragChanged();
    void updateHeading();

    WorkStatus m_status;
    WorkspaceModel &m_model;
    BoardDrag &m_drag;
    QWidget *m_board;
    ColumnHeading *m_heading;
    ColumnWell *m_well;
    QWidget *m_border;
    QToolButton *m_sort = nullptr;
    theme::IconButton *m_addButton;
    bool m_wasTarget = false;
};

} // namespace quillmere::board
