#include "ui/board/logic/BoardDrag.h"

#include <algorithm>
#include <vector>

namespace quillmere {

void mergeDragFrames(DragFrames &into, const DragFrames &later)
{
    for (const auto &[area, frame] : later)
        into.insert_or_assign(area, frame);
}

bool dragFrameContains(const QRectF &frame, QPointF point)
{
    const QRectF r = frame.normalized();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

BoardDrag::BoardDrag(QObject *parent) : QObject(parent) {}

void BoardDrag::lift(const WorkItem &item, WorkStatus column, QPointF grab)
{
    if (m_lifted)
        return;
    const auto it = m_frames.find(DragArea::card(column, item.id));
    if (it == m_frames.end())
        return;
    const QPointF centre = it->second.center();
    setLifted(LiftedCard{
        .item = item, .frame = it->second, .centerOffset = QSizeF(centre.x() - grab.x(), centre.y() - grab.y())});
}

void BoardDrag::update(QPointF point)
{
    if (!m_lifted)
        return;
    setPoint(point);
    const auto viewport = m_frames.find(DragArea::viewport());
    if (viewport == m_frames.end() || !dragFrameContains(viewport->second, point)) {
        setTarget(std::nullopt);
        setAnchor(std::nullopt);
        return;
    }
    std::optional<WorkStatus> target;
    for (WorkStatus status : kAllWorkStatuses) {
        const auto column = m_frames.find(DragArea::column(status));
        if (column != m_frames.end() && dragFrameContains(column->second, point)) {
            target = status;
            break;
        }
    }
    setTarget(target);
    if (!target) {
        setAnchor(std::nullopt);
        return;
    }
    const auto well = m_frames.find(DragArea::well(*target));
    if (well == m_frames.end() || !dragFrameContains(well->second, point)) {
        setAnchor(std::nullopt);
        return;
    }
    // The map keeps one column's cards together, so one range holds them all.
    std::vector<std::pair<const std::string *, QRectF>> candidates;
    const DragArea first{.kind = DragArea::Kind::card, .status = *target, .taskId = {}};
    for (auto it = m_frames.lower_bound(first);
         it != m_frames.end() && it->first.kind == DragArea::Kind::card && it->first.status == *target; ++it) {
        if (it->second.intersects(well->second))
            candidates.emplace_back(&it->first.taskId, it->second);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto &a, const auto &b) { return a.second.top() < b.second.top(); });
    for (const auto &[id, frame] : candidates) {
        if (frame.bottom() >= point.y() - kAnchorTolerance) {
            setAnchor(*id);
            setBefore(point.y() < frame.center().y());
            return;
        }
    }
    setAnchor(std::nullopt);
}

int BoardDrag::edgeDirection(WorkStatus status) const
{
    if (m_target != status || !m_point)
        return 0;
    const auto well = m_frames.find(DragArea::well(status));
    if (well == m_frames.end() || !dragFrameContains(well->second, *m_point))
        return 0;
    if (m_point->y() - well->second.top() < kEdgeBand)
        return -1;
    if (well->second.bottom() - m_point->y() < kEdgeBand)
        return 1;
    return 0;
}

void BoardDrag::reset()
{
    setLifted(std::nullopt);
    setTarget(std::nullopt);
    setAnchor(std::nullopt);
    setPoint(std::nullopt);
}

void BoardDrag::setTarget(std::optional<WorkStatus> target)
{
    if (target == m_target)
        return;
    m_target = target;
    emit targetChanged();
}

void BoardDrag::setAnchor(std::optional<std::string> anchor)
{
    if (anchor == m_anchor)
        return;
    m_anchor = std::move(anchor);
    emit anchorChanged();
}

void BoardDrag::setBefore(bool before)
{
    if (before == m_before)
        return;
    m_before = before;
    emit beforeChanged();
}

void BoardDrag::setPoint(std::optional<QPointF> point)
{
    if (point == m_point)
        return;
    m_point = point;
    emit pointChanged();
}

void BoardDrag::setLifted(std::optional<LiftedCard> lifted)
{
    // Every assignment is announced, even of an equal card.
    m_lifted = std::move(lifted);
    emit liftedChanged();
}

std::optional<int> autoScrollStep(int index, int direction, int count)
{
    if (count < 1)
        return std::nullopt;
    int next = index + direction;
    if (next < 0) {
        if (index == 0)
            return std::nullopt;
        next = 0;
    } else {
        next = std::min(next, count - 1);
        if (next == index)
            return std::nullopt;
    }
    return next;
}

} // namespace quillmere
