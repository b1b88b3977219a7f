#pragma once

#include "pairwell/ordering/DoneOrder.h"
#include "service/records/WorkItem.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::board {

// One area of the board page that matters to a drop. Every frame is in the
// page's own coordinates.
struct DragArea
{
    enum class Kind { viewport, column, well, card };

    Kind kind = Kind::viewport;
    WorkStatus status = WorkStatus::todo; // column, well and card only
    std::string taskId;                   // card only

    static DragArea viewport() { return {}; }
    static DragArea column(WorkStatus s) { return {.kind = Kind::column, .status = s, .taskId = {}}; }
    static DragArea well(WorkStatus s) { return {.kind = Kind::well, .status = s, .taskId = {}}; }
    static DragArea card(WorkStatus s, std::string id)
    {
        return {.kind = Kind::card, .status = s, .taskId = std::move(id)};
    }

    friend bool operator==(const DragArea &, const DragArea &) = default;
    friend auto operator<=>(const DragArea &, const DragArea &) = default;
};

using DragFrames = std::map<DragArea, QRectF>;

// Merges frames published by two parts of the page; for an area both name,
// the later one's frame wins.
void mergeDragFrames(DragFrames &into, const DragFrames &later);

// Inside a frame: its minimum edges count, its maximum edges do not.
bool dragFrameContains(const QRectF &frame, QPointF point);

// What the board knows of the column a card is dropped into.
struct DropColumn
{
    const std::vector<WorkItem> *tasks = nullptr; // in the order shown
    bool agentConnectionReady = false;
    pairwell::DoneOrder doneOrder = pairwell::DoneOrder::recent;
};

// Whether dropping `task` into `target` beside `anchor` would change
// anything. It changes nothing onto its own card or its own place, within a
// column ordered by date (To do, Done by date), or into "Sent to agent"
// before the agent connection is ready: the model would refuse or ignore it.
bool dropChangesTask(const WorkItem &task, WorkStatus target, const std::optional<std::string> &anchor, bool before,
                     const DropColumn &column);

// The board's own drag-and-drop engine: from the published frames alone it
// works out the column a lifted card would land in, the card it would land
// next to and on which side. It writes nothing; the column that owns the
// gesture hands its answer to the model's drop.
class BoardDrag : public QObject
{
    Q_OBJECT

public:
    struct LiftedCard
    {
        WorkItem item;       // as it was when lifted
        QRectF frame;        // the card's frame when lifted; the lifted copy has its size
        QSizeF centerOffset; // centre minus grab point: keeps the grab point under the pointer

        friend bool operator==(const LiftedCard &, const LiftedCard &) = default;
    };

    static constexpr qreal kEdgeBand = 34;       // the auto-scroll bands at a well's top and bottom
    static constexpr qreal kAnchorTolerance = 4; // a pointer in the gap below a card stays after it
    static constexpr qreal kMinimumDistance = 7; // how far a press moves before it drags
    static constexpr std::chrono::milliseconds kAutoScrollInterval{180};
    static constexpr std::chrono::milliseconds kAutoScrollAnimation{150};

    // Asked before a place becomes the target: a drop that would change
    // nothing shows no target at all.
    using DropCheck = std::function<bool(const WorkItem &task, WorkStatus target,
                                         const std::optional<std::string> &anchor, bool before)>;

    explicit BoardDrag(QObject *parent = nullptr);

    void setDropCheck(DropCheck check) { m_dropCheck = std::move(check); }
    // Whether a drop there would change anything: a keyboard move asks too.
    bool changesTask(const WorkItem &task, WorkStatus target, const std::optional<std::string> &anchor,
                     bool before) const
    {
        return !m_dropCheck || m_dropCheck(task, target, anchor, before);
    }

    // Not observed: frames change on every layout pass.
    const DragFrames &frames() const { return m_frames; }
    void setFrames(DragFrames frames) { m_frames = std::move(frames); }

    const std::optional<LiftedCard> &lifted() const { return m_lifted; }
    const std::optional<WorkStatus> &target() const { return m_target; }
    const std::optional<std::string> &anchor() const { return m_anchor; }
    bool before() const { return m_before; }
    const std::optional<QPointF> &point() const { return m_point; }
    // The id of the lifted card's task, when one is lifted.
    const std::string *liftedId() const { return m_lifted ? &m_lifted->item.id : nullptr; }

    // Starts a drag only when none runs and the card's frame is known.
    void lift(const WorkItem &item, WorkStatus column, QPointF grab);
    void update(QPointF point);
    // −1, 0 or 1: whether that column's well should scroll up, not at all or down.
    int edgeDirection(WorkStatus status) const;
    // Ends the drag; `before` and the frames stay.
    void reset();

signals:
    void liftedChanged();
    void targetChanged();
    void anchorChanged();
    void beforeChanged();
    void pointChanged();

private:
    struct Place
    {
        std::optional<WorkStatus> target;
        std::optional<std::string> anchor;
        std::optional<bool> before; // none keeps the last side
    };
    Place placeAt(QPointF point) const;
    void setTarget(std::optional<WorkStatus> target);
    void setAnchor(std::optional<std::string> anchor);
    void setBefore(bool before);
    void setPoint(std::optional<QPointF> point);
    void setLifted(std::optional<LiftedCard> lifted);

    DragFrames m_frames;
    std::optional<LiftedCard> m_lifted;
    std::optional<WorkStatus> m_target;
    std::optional<std::string> m_anchor;
    bool m_before = true;
    std::optional<QPointF> m_point;
    DropCheck m_dropCheck;
};

// One step of a well's auto-scroll: from the card at the top (`index`) one
// card in `direction` within `count` cards; none when the scroll has reached
// the first or last card and stops.
std::optional<int> autoScrollStep(int index, int direction, int count);

} // namespace quillmere::board
