#pragma once

#include "ui/board/CardAccessibility.h"
#include "ui/board/TaskCardPainter.h"
#include "ui/board/logic/BoardDrag.h"
#include "ui/board/logic/TaskPageBoundary.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <QVariantAnimation>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QMenu;
class QPushButton;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::board {

// The scrolling list of one status column: its cards painted in the model's
// order, revealed six at a time as the end comes near, the end-of-column drop
// zone, the card gestures that drive the board's drag, and the auto-scroll
// of a drag resting at the well's top or bottom edge.
class ColumnWell : public QAbstractScrollArea
{
    Q_OBJECT

public:
    ColumnWell(WorkStatus status, WorkspaceModel &model, BoardDrag &drag, QWidget *board, QWidget *parent = nullptr);

    // The column's tasks in display order. The well keeps copies: a snapshot
    // replaced under a drag, a menu or a timer leaves nothing dangling. With
    // `changed`, the ids of every task that changed or went since the last
    // tasks given (the others are as they were), the cards of the others
    // keep their copies and their measures.
    void setTasks(std::vector<const WorkItem *> tasks, const std::unordered_set<std::string_view> *changed = nullptr);
    // Tasks that changed where they stand: their cards are measured again,
    // the rest, the scroll position and the focus stay.
    void updateTasks(const std::vector<const WorkItem *> &changed);
    const std::vector<WorkItem> &tasks() const { return m_tasks; }
    // Back to the first batch, scrolled to the top.
    void resetPage();
    // The card to show at the top of the well; none shows the top.
    void setScrollId(std::optional<std::string> id, bool animated = false);
    const std::optional<std::string> &scrollId() const { return m_scrollId; }
    const TaskPageWindow &page() const { return m_page; }
    int revealedCount() const { return static_cast<int>(m_layouts.size()); }
    // Working runs sway and gleam while shown, unless the window asks for
    // reduced motion (reducesMotion), which also makes auto-scroll jump.
    bool animating() const { return m_frames.isActive(); }
    // Redraws every card (selection, theme, the snapshot's runs).
    void relayoutCards();

    // The frames of the well and of every revealed card, in the board's coordinates.
    void collectFrames(DragFrames &frames) const;
    // A revealed card's rectangle in the viewport, for tests and the accessibility tree.
    std::optional<QRectF> cardRect(const std::string &taskId) const;
    const TaskCardPainter::Layout *cardLayout(const std::string &taskId) const;
    QRectF endOfColumnRect() const;
    std::vector<CardViewport::Card> accessibleCards() const;

    // The card's context menu: open, move to another status, move to Trash.
    // The neighbouring columns' entries show the keys that move there.
    void fillMenu(QMenu &menu, const WorkItem &item);

    // The keyboard: the card with the focus while the well has it (the
    // first card when it comes in), revealed and scrolled into view.
    const std::optional<std::string> &focusedId() const { return m_focusedId; }
    void focusCard(std::size_t index);
    // The shown columns beside this one, where Ctrl+Shift+Left and Right
    // move a card.
    void setNeighbours(std::optional<WorkStatus> left, std::optional<WorkStatus> right);

    // Called by the column when the drag's state changes.
    void dragChanged();
    // Only the pointer moved: restarts the auto-scroll when its edge changes.
    void pointMoved();

signals:
    void framesChanged();
    // Left or Right: the focus goes to the next shown column that has cards,
    // at the same row where it can.
    void focusSideways(int direction, int row);
    // A card moved to another column by the keyboard; the focus follows it.
    void movedAway(const std::string &taskId);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // setTasks with the copies and measures of the cards that did not change
    // kept; false, and nothing touched, when the order says otherwise.
    bool keepUnchanged(const std::vector<const WorkItem *> &tasks, const std::unordered_set<std::string_view> &changed);
    TaskCardPainter::Inputs inputsFor(const WorkItem &item) const;
    void layoutContent();
    void layoutGeometry();
    void placeAddButton();
    void revealWhileNearEnd();
    void updateScrollIdFromPosition();
    int indexAt(QPointF viewportPoint) const;
    QPointF toBoard(QPointF viewportPoint) const;
    bool dropsAtEnd() const;
    bool marksInsertion() const;
    void finishDrag(QPointF viewportPoint);
    void restartAutoScroll();
    void autoScrollTick();
    void updateFrameTimer();
    void updateScrollBar();
    void followMotionSetting();
    void showMenu(const WorkItem &item, QPoint globalPos);
    int focusedIndex() const;
    void showFocusedMenu();
    void moveFocusedCard(int key);
    void announceFocus();

    WorkStatus m_status;
    WorkspaceModel &m_model;
    BoardDrag &m_drag;
    QWidget *m_board;
    std::vector<WorkItem> m_tasks;
    std::optional<std::string> m_firstId;
    TaskPageWindow m_page;
    TaskPageBoundary m_boundary;
    std::vector<TaskCardPainter::Layout> m_layouts;
    std::vector<qreal> m_tops;
    qreal m_layoutWidth = -1;
    qreal m_endTop = 0;
    qreal m_endHeight = 0;
    std::optional<qreal> m_boundaryTop;
    qreal m_contentHeight = 0;
    std::optional<std::string> m_scrollId;
    std::optional<std::string> m_hovered;
    std::optional<std::string> m_focusedId;
    std::optional<WorkStatus> m_left;
    std::optional<WorkStatus> m_right;
    std::optional<QPointF> m_pressAt;
    std::optional<std::string> m_pressedId;
    bool m_dragging = false;
    bool m_reduceMotion = false;
    int m_direction = 0;
    std::vector<std::string> m_autoScrollIds; // the column as it was when the scroll started
    QTimer m_autoScroll;
    QVariantAnimation m_scrollAnimation;
    QTimer m_frames; // sways working runs' indicators while shown
    QPushButton *m_add;
};

} // namespace quillmere::board
