#include "ui/board/AgentIndicatorPainter.h"

#include "ui/board/logic/AgentIndicator.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

namespace quillmere::board {

using namespace theme;

namespace {

// The mark in a 24 × 24 design box, built once for every indicator.
const QPainterPath &bexil()
{
    static const QPainterPath path = [] {
        QPainterPath p;
        p.setFillRule(Qt::WindingFill);
        p.moveTo(3.5, 3.2);
        p.lineTo(8.0, 2.6);
        p.cubicTo(12.4, 6.2, 12.9, 12.2, 7.5, 21.0);
        p.cubicTo(9.0, 13.2, 7.5, 8.2, 3.5, 3.2);
        p.closeSubpath();
        return p;
    }();
    return path;
}

} // namespace

void paintAgentIndicator(QPainter &painter, const QRectF &square, BexilState state, const Palette &palette,
                         std::optional<double> time, bool highContrast)
{
    const qreal scale = std::min(square.width(), square.height()) / AgentIndicator::kDesignSide;
    const QColor color = state == BexilState::inactive ? palette.muted() : palette.actionAccent();
    for (int i = 0; i < 2; ++i) {
        const AgentIndicator::MarkPose pose = AgentIndicator::pose(state, i, time, highContrast);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(square.topLeft());
        painter.scale(scale, scale);
        painter.translate(pose.dx, pose.dy);
        if (pose.rotates) {
            painter.rotate(pose.rotation);
            painter.translate(-AgentIndicator::kPivotX, -AgentIndicator::kPivotY);
        }
        painter.setOpacity(painter.opacity() * pose.opacity);
        painter.fillPath(bexil(), color);
        painter.restore();
    }
}

double indicatorClock()
{
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

} // namespace quillmere::board
