#pragma once

#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quillmere::test {

// The pointer stays with the well it went down in, wherever it moves, as a
// real press grabs it.
inline void sendMouse(board::ColumnWell &well, QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, well.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(well.viewport(), &event);
}

// A point in one well's viewport, in another's.
inline QPointF across(board::ColumnWell &in, QPointF point, board::ColumnWell &to)
{
    return to.viewport()->mapFromGlobal(in.viewport()->mapToGlobal(point.toPoint()));
}

inline QPointF cardCentre(board::KanbanView &view, WorkStatus status, const std::string &id)
{
    const auto rect = view.column(status)->well().cardRect(id);
    EXPECT_TRUE(rect) << id << " is not shown";
    return rect ? rect->center() : QPointF();
}

// Presses a card, drags it past the drag distance and releases it at a
// point given in the target well's coordinates.
inline void dragCard(board::KanbanView &view, WorkStatus from, const std::string &id, WorkStatus to, QPointF inTarget)
{
    board::ColumnWell &source = view.column(from)->well();
    const QPointF start = cardCentre(view, from, id);
    const QPointF end = across(view.column(to)->well(), inTarget, source);
    sendMouse(source, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(source, QEvent::MouseMove, start + QPointF(0, 10), Qt::LeftButton);
    sendMouse(source, QEvent::MouseMove, end, Qt::LeftButton);
    sendMouse(source, QEvent::MouseButtonRelease, end, Qt::NoButton);
}

} // namespace quillmere::test
