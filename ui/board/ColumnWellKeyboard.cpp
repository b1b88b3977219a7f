// The well from the keyboard: a focused card, walked with the arrows,
// opened with Return, its menu on the menu key or Shift+F10, and moved with
// Ctrl+Shift+arrows.
#include "ui/board/ColumnWell.h"

#include "model/WorkspaceModel.h"
#include "ui/board/BoardMetrics.h"
#include "ui/board/CardAccessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quillmere::board {

int ColumnWell::focusedIndex() const
{
    if (!m_focusedId)
        return -1;
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].id == *m_focusedId)
            return static_cast<int>(i);
    }
    return -1;
}

void ColumnWell::setNeighbours(std::optional<WorkStatus> left, std::optional<WorkStatus> right)
{
    m_left = left;
    m_right = right;
}

void ColumnWell::focusCard(std::size_t index)
{
    if (m_tasks.empty()) {
        m_focusedId.reset();
        viewport()->update();
        return;
    }
    index = std::min(index, m_tasks.size() - 1);
    const bool moved = m_focusedId != m_tasks[index].id;
    m_focusedId = m_tasks[index].id;
    // A card beyond the revealed batches is built before it is shown.
    const auto count = static_cast<std::int64_t>(m_tasks.size());
    if (static_cast<std::int64_t>(index) >= m_page.limit()) {
        m_page.revealThrough(static_cast<std::int64_t>(index), count);
        layoutContent();
    }
    if (const auto card = cardRect(*m_focusedId)) {
        QScrollBar *bar = verticalScrollBar();
        const qreal reach = WellMetrics::kFocusRingGap + WellMetrics::kFocusRingWidth;
        if (card->top() - reach < 0)
            bar->setValue(bar->value() + qFloor(card->top() - reach));
        else if (card->bottom() + reach > viewport()->height())
            bar->setValue(bar->value() + qCeil(card->bottom() + reach - viewport()->height()));
    }
    viewport()->update();
    if (moved)
        announceFocus();
}

void ColumnWell::announceFocus()
{
    if (!hasFocus() || !m_focusedId || !QAccessible::isActive())
        return;
    auto *cards = static_cast<CardViewport *>(viewport());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(cards);
    if (!list)
        return;
    QAccessibleEvent event(cards->cardInterface(*m_focusedId, list), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void ColumnWell::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (focusedIndex() < 0)
        focusCard(0);
    else
        focusCard(static_cast<std::size_t>(focusedIndex()));
    announceFocus();
}

void ColumnWell::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ColumnWell::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    const int index = focusedIndex();
    if (arrow && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        moveFocusedCard(key);
        return;
    }
    if (modifiers == Qt::ShiftModifier && key == Qt::Key_F10) {
        showFocusedMenu();
        return;
    }
    if (modifiers != Qt::NoModifier)
        return QAbstractScrollArea::keyPressEvent(event);
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (index >= 0)
            focusCard(static_cast<std::size_t>(std::max(0, index + (key == Qt::Key_Down ? 1 : -1))));
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        emit focusSideways(key == Qt::Key_Right ? 1 : -1, std::max(index, 0));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (index >= 0)
            m_model.select(m_tasks[static_cast<std::size_t>(index)]);
        return;
    case Qt::Key_Menu:
        showFocusedMenu();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ColumnWell::showFocusedMenu()
{
    const int index = focusedIndex();
    if (index < 0 || m_drag.lifted())
        return;
    const WorkItem item = m_tasks[static_cast<std::size_t>(index)];
    const QRectF card = *cardRect(item.id);
    const QPointF inside(CardMetrics::kPadding, CardMetrics::kPadding);
    showMenu(item, viewport()->mapToGlobal((card.topLeft() + inside).toPoint()));
}

// Ctrl+Shift+arrows: the card goes beside its neighbour in the column, or to
// the next shown column, through the same model call as a drop there.
void ColumnWell::moveFocusedCard(int key)
{
    const int index = focusedIndex();
    if (index < 0 || m_drag.lifted())
        return;
    const auto at = static_cast<std::size_t>(index);
    const WorkItem task = m_tasks[at];
    std::optional<WorkStatus> target = m_status;
    std::optional<std::string> anchor;
    bool before = true;
    if (key == Qt::Key_Up) {
        if (at == 0)
            return;
        anchor = m_tasks[at - 1].id;
    } else if (key == Qt::Key_Down) {
        if (at + 1 >= m_tasks.size())
            return;
        anchor = m_tasks[at + 1].id;
        before = false;
    } else {
        target = key == Qt::Key_Left ? m_left : m_right;
    }
    if (!target || !m_drag.changesTask(task, *target, anchor, before))
        return;
    if (m_model.drop(task.id, *target, anchor, before) && *target != m_status)
        emit movedAway(task.id);
}

} // namespace quillmere::board
