#pragma once

#include "pairwell/taskviews/IssueType.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace quillmere::theme {

// A task's issue type as a small tinted capsule: its symbol and its name,
// the same on a task card (painted) and in a view (the widget).
class IssueTypeBadge : public QWidget
{
    Q_OBJECT

public:
    IssueTypeBadge(pairwell::IssueType type, const QColor &tint, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // For painted views: the badge's size and drawing, its top-left at `at`.
    static QSize sizeFor(pairwell::IssueType type);
    static void paint(QPainter &painter, QPointF at, pairwell::IssueType type, const QColor &tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    pairwell::IssueType m_type;
    QColor m_tint;
};

} // namespace quillmere::theme
