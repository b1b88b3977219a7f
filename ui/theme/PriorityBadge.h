#pragma once

#include "service/records/WorkItem.h"
#include "ui/theme/Palette.h"

#include <QWidget>

class QPainter;

namespace quillmere::theme {

// A task's priority as a small tinted label: the priority's colour for the
// palette (its dark variant in graphite), "No priority" muted with a minus.
class PriorityBadge : public QWidget
{
    Q_OBJECT

public:
    explicit PriorityBadge(quillmere::Priority priority = quillmere::Priority::none, QWidget *parent = nullptr);

    void setPriority(quillmere::Priority priority);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // For delegates: the badge's size and drawing, with its top-left at `at`.
    static QSize sizeFor(quillmere::Priority priority);
    static void paint(QPainter &painter, QPointF at, quillmere::Priority priority, const Palette &palette);
    static QColor colorFor(quillmere::Priority priority, const Palette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quillmere::Priority m_priority;
};

} // namespace quillmere::theme
