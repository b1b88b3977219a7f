#include "ui/board/logic/BoardDrag.h"

#include <algorithm>
#include <vector>

namespace quillmere::board {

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
    Place place = placeAt(point);
    if (place.target && m_dropCheck
        && !m_dropCheck(m_lifted->item, *place.target, place.anchor, place.before.value_or(m_before)))
        place = {};
    setTarget(place.target);
    setAnchor(std::move(place.anchor));
    if (place.before)
        setBefore(*place.before);
}

BoardDrag::Place BoardDrag::placeAt(QPointF point) const
{
    const auto viewport = m_frames.find(DragArea::viewport());
    if (viewport == m_frames.end() || !dragFrameContains(viewport->second, point))
        return {};
    Place place;
    for (WorkStatus status : kAllWorkStatuses) {
        const auto column = m_frames.find(DragArea::column(status));
        if (column != m_frames.end() && dragFrameContains(column->second, point)) {
            place.target = status;
            break;
        }
    }
    if (!place.target)
        return place;
    const auto well = m_frames.find(DragArea::well(*place.target));
    // A point over a column's heading targets the column's end.
    if (well == m_frames.end() || !dragFrameContains(well->second, point))
        return place;
    // The map keeps one column's cards together, so one range holds them all.
    std::vector<std::pair<const std::string *, QRectF>> candidates;
    const DragArea first{.kind = DragArea::Kind::card, .status = *place.target, .taskId = {}};
    for (auto it = m_frames.lower_bound(first);
         it != m_frames.end() && it->first.kind == DragArea::Kind::card && it->first.status == *place.target; ++it) {
        if (it->second.intersects(well->second))
            candidates.emplace_back(&it->first.taskId, it->second);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto &a, const auto &b) { return a.second.top() < b.second.top(); });
    for (const auto &[id, frame] : candidates) {
        if (frame.bottom() >= point.y() - kAnchorTolerance) {
            place.anchor = *id;
            place.before = point.y() < frame.center().y();
            return place;
        }
    }
    return place;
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

bool dropChangesTask(const WorkItem &task, WorkStatus target, const std::optional<std::string> &anchor, bool before,
                     const DropColumn &column)
{
    if (target == WorkStatus::sent && !column.agentConnectionReady)
        return false;
    if (anchor == task.id)
        return false;
    if (task.status != target)
        return true;
    // Columns ordered by date take no place from a drop.
    if (target == WorkStatus::todo || (target == WorkStatus::done && column.doneOrder != pairwell::DoneOrder::manual))
        return false;
    if (!column.tasks)
        return true;
    const std::vector<WorkItem> &tasks = *column.tasks;
    const auto isTask = [&](const WorkItem &t) { return t.id == task.id; };
    const auto from = std::find_if(tasks.begin(), tasks.end(), isTask);
    if (from == tasks.end())
        return true;
    // Where the card would land among the others, against where it is.
    std::ptrdiff_t landing = static_cast<std::ptrdiff_t>(tasks.size()) - 1;
    if (anchor) {
        const auto at = std::find_if(tasks.begin(), tasks.end(), [&](const WorkItem &t) { return t.id == *anchor; });
        if (at != tasks.end()) {
            landing = (at - tasks.begin()) - (from < at ? 1 : 0) + (before ? 0 : 1);
        }
    }
    return landing != from - tasks.begin();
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

} // namespace quillmere::board

#include "moc_BoardDrag.cpp"
