#include "ui/board/ColumnWell.h"

#include "model/WorkspaceModel.h"
#include "ui/board/AgentIndicatorPainter.h"
#include "ui/board/BoardMetrics.h"
#include "ui/board/CardAccessibility.h"
#include "ui/board/logic/BoardLayout.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/board/logic/CardText.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"
#include "ui/theme/ThemedScrollView.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace icons = quillmere::theme::icons;

namespace quillmere::board {

using namespace theme;

namespace {

bool sameId(const std::string *a, const std::string &b)
{
    return a && *a == b;
}

} // namespace

ColumnWell::ColumnWell(WorkStatus status, WorkspaceModel &model, BoardDrag &drag, QWidget *board, QWidget *parent)
    : QAbstractScrollArea(parent), m_status(status), m_model(model), m_drag(drag), m_board(board)
{
    auto *cards = new CardViewport;
    setViewport(cards);
    cards->setAccessibleName(ColumnRules::scrollSpaceName(status));
    cards->setCards([this] { return accessibleCards(); },
                    [this](const std::string &id) {
                        for (const WorkItem &task : m_tasks) {
                            if (task.id == id)
                                return m_model.select(task);
                        }
                    });
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // shown by updateScrollBar when the cards overflow
    verticalScrollBar()->setProperty(ThemedScrollView::kThemedProperty, true);
    verticalScrollBar()->setProperty("quillmereTrack", paletteOf(this).wellShade());
    verticalScrollBar()->setSingleStep(WellMetrics::kScrollStep);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    // Tab and a click give the well the keyboard; its keys move between the cards.
    setFocusPolicy(Qt::StrongFocus);

    m_add = new QPushButton(QStringLiteral("Add a task"), viewport());
    m_add->setFlat(true);
    m_add->setFont(textFont(WellMetrics::kAddStyle));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setAccessibleName(QStringLiteral("Add a task"));
    m_add->hide();
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.newTask(m_status); });

    m_autoScroll.setInterval(BoardDrag::kAutoScrollInterval);
    connect(&m_autoScroll, &QTimer::timeout, this, &ColumnWell::autoScrollTick);
    m_scrollAnimation.setDuration(static_cast<int>(BoardDrag::kAutoScrollAnimation.count()));
    m_scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(qRound(value.toReal())); });
    m_frames.setInterval(WellMetrics::kFrameMilliseconds);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // Only the cards whose run is working move.
        const qreal scroll = verticalScrollBar()->value();
        for (std::size_t i = 0; i < m_layouts.size(); ++i) {
            if (TaskCardPainter::animates(m_layouts[i]))
                viewport()->update(
                    QRectF(WellMetrics::kSideInset, m_tops[i] - scroll, m_layouts[i].width, m_layouts[i].height)
                        .toAlignedRect());
        }
    });
}

void ColumnWell::setTasks(std::vector<const WorkItem *> tasks, const std::unordered_set<std::string_view> *changed)
{
    const std::optional<std::string> oldFirst = m_firstId;
    const int oldFocus = focusedIndex();
    if (!changed || !keepUnchanged(tasks, *changed)) {
        m_tasks.clear();
        m_tasks.reserve(tasks.size());
        for (const WorkItem *task : tasks)
            m_tasks.push_back(*task);
        m_layoutWidth = -1; // the snapshot changed: every card is measured afresh
    }
    static_cast<CardViewport *>(viewport())->forgetCards();
    m_firstId = m_tasks.empty() ? std::nullopt : std::optional<std::string>(m_tasks.front().id);
    const std::optional<std::string> newFirst = m_firstId;
    layoutContent();
    if (oldFirst != newFirst) {
        const auto followed = ColumnRules::followTop(m_scrollId, oldFirst, newFirst, m_status, m_model.doneOrder());
        if (followed != m_scrollId)
            setScrollId(followed);
    }
    // The focused card stays focused where it went; one that left hands the
    // focus to the card now in its place.
    if (const int now = focusedIndex(); now >= 0 && hasFocus())
        focusCard(static_cast<std::size_t>(now));
    else if (now < 0 && m_focusedId && hasFocus() && !m_tasks.empty())
        focusCard(static_cast<std::size_t>(std::max(oldFocus, 0)));
    else if (now < 0)
        m_focusedId.reset();
}

bool ColumnWell::keepUnchanged(const std::vector<const WorkItem *> &tasks,
                               const std::unordered_set<std::string_view> &changed)
{
    if (m_layoutWidth < 0)
        return false;
    // The tasks that did not change keep their order among themselves: each
    // is the next of the old copies that did not change either. Anything
    // else and the copies are made afresh.
    std::vector<std::size_t> from(tasks.size(), m_tasks.size()); // the old copy of each, if kept
    std::size_t old = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (changed.contains(tasks[i]->id))
            continue;
        while (old < m_tasks.size() && changed.contains(m_tasks[old].id))
            ++old;
        if (old == m_tasks.size() || m_tasks[old].id != tasks[i]->id)
            return false;
        from[i] = old++;
    }
    const qreal width = std::max(m_layoutWidth, WellMetrics::kMinimumCardWidth);
    const std::size_t shown = std::min(m_layouts.size(), tasks.size());
    std::vector<WorkItem> next;
    next.reserve(tasks.size());
    std::vector<TaskCardPainter::Layout> layouts;
    layouts.reserve(shown);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const bool kept = from[i] < m_tasks.size();
        next.push_back(kept ? std::move(m_tasks[from[i]]) : WorkItem(*tasks[i]));
        if (i < shown)
            layouts.push_back(kept && from[i] < m_layouts.size()
                                  ? std::move(m_layouts[from[i]])
                                  : TaskCardPainter::layout(inputsFor(next.back()), width));
    }
    m_tasks = std::move(next);
    m_layouts = std::move(layouts);
    return true;
}

void ColumnWell::updateTasks(const std::vector<const WorkItem *> &changed)
{
    std::unordered_map<std::string_view, const WorkItem *> byId;
    for (const WorkItem *task : changed)
        byId.emplace(task->id, task);
    const qreal width = std::max(m_layoutWidth, WellMetrics::kMinimumCardWidth);
    bool found = false;
    for (std::size_t i = 0; i < m_tasks.size() && !byId.empty(); ++i) {
        const auto it = byId.find(m_tasks[i].id);
        if (it == byId.end())
            continue;
        m_tasks[i] = *it->second;
        byId.erase(it);
        found = true;
        // A card not yet revealed is measured when it is.
        if (i < m_layouts.size() && m_layoutWidth >= 0)
            m_layouts[i] = TaskCardPainter::layout(inputsFor(m_tasks[i]), width);
    }
    if (found)
        layoutContent();
}

void ColumnWell::resetPage()
{
    m_page.reset();
    m_boundary.forget();
    m_scrollAnimation.stop();
    m_scrollId.reset();
    m_layoutWidth = -1;
    {
        // Back at the top before measuring, or the old position would reveal more at once.
        const QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(0);
    }
    layoutContent();
}

void ColumnWell::relayoutCards()
{
    m_layoutWidth = -1;
    verticalScrollBar()->setProperty("quillmereTrack", paletteOf(this).wellShade());
    layoutContent();
}

TaskCardPainter::Inputs ColumnWell::inputsFor(const WorkItem &item) const
{
    const bool all = m_model.window().page() == WorkspacePage::all();
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    return TaskCardPainter::Inputs{
        .item = &item,
        .run = CardText::assignedRun(workspace, item.id),
        .worker = CardText::worker(workspace, item.id),
        .includeProject = all,
        .projectName = all ? QString::fromStdString(m_model.store().projectName(item.boardId)) : QString(),
        .todayKey = CalendarDay::today(),
    };
}

void ColumnWell::layoutContent()
{
    layoutGeometry();
    revealWhileNearEnd();
    placeAddButton();
    updateFrameTimer();
    viewport()->update();
    emit framesChanged();
    updateScrollBar();
}

void ColumnWell::updateScrollBar()
{
    // The range is set with the bar's signals blocked, which also keeps the
    // scroll area from hearing of it: the bar is shown or hidden here, or a
    // column that shrank kept an empty full-height bar until a resize.
    const auto policy = verticalScrollBar()->maximum() > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void ColumnWell::layoutGeometry()
{
    const qreal width = viewport()->width() - 2 * WellMetrics::kSideInset;
    const auto total = static_cast<std::int64_t>(m_tasks.size());
    const auto shown = static_cast<std::size_t>(std::min(m_page.limit(), total));
    if (width != m_layoutWidth || shown != m_layouts.size()) {
        // Cards already measured at this width keep their layout when a batch is added.
        if (width != m_layoutWidth)
            m_layouts.clear();
        m_layouts.resize(std::min(m_layouts.size(), shown));
        for (std::size_t i = m_layouts.size(); i < shown; ++i)
            m_layouts.push_back(
                TaskCardPainter::layout(inputsFor(m_tasks[i]), std::max(width, WellMetrics::kMinimumCardWidth)));
        m_layoutWidth = width;
    }
    m_tops.clear();
    qreal y = 0;
    for (const auto &layout : m_layouts) {
        m_tops.push_back(y);
        y += layout.height + WellMetrics::kSpacing;
    }
    m_endTop = y;
    m_endHeight = m_tasks.empty() ? WellMetrics::kEmptyEnd : WellMetrics::kEnd;
    y += m_endHeight;
    m_boundaryTop.reset();
    if (m_page.limit() < total) {
        m_boundaryTop = y + WellMetrics::kSpacing;
        y += WellMetrics::kSpacing + 1;
    }
    m_contentHeight = std::max(y + WellMetrics::kBottomInset, WellMetrics::kMinimumContent);

    QScrollBar *bar = verticalScrollBar();
    const QSignalBlocker quiet(bar); // one framesChanged for the whole pass
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, qCeil(m_contentHeight) - viewport()->height()));
}

void ColumnWell::placeAddButton()
{
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    const bool offersAdd = m_tasks.empty() && ColumnRules::addingOffered(m_status, workspace);
    m_add->setVisible(offersAdd);
    if (!offersAdd)
        return;
    const QColor muted = paletteOf(this).muted();
    m_add->setIcon(QIcon(
        icons::symbolPixmap(QStringLiteral("plus"), textSize(WellMetrics::kAddStyle), muted, devicePixelRatioF())));
    QPalette text = m_add->palette();
    text.setColor(QPalette::ButtonText, muted);
    m_add->setPalette(text);
    m_add->adjustSize();
    const QRectF end = endOfColumnRect();
    m_add->move(qRound(end.center().x() - m_add->width() / 2.0), qRound(end.top() + WellMetrics::kAddPadding));
}

void ColumnWell::revealWhileNearEnd()
{
    // Reveals batch after batch while the marker after the last card stays
    // within reach: a first batch shorter than the well fills it at once.
    const auto total = static_cast<std::int64_t>(m_tasks.size());
    while (m_boundaryTop) {
        const qreal top = *m_boundaryTop - verticalScrollBar()->value();
        if (!m_boundary.measured(top, viewport()->height()))
            return;
        m_page.revealNext(total);
        layoutGeometry();
    }
    m_boundary.forget();
}

void ColumnWell::setScrollId(std::optional<std::string> id, bool animated)
{
    m_scrollId = std::move(id);
    qreal target = 0;
    if (m_scrollId) {
        for (std::size_t i = 0; i < m_layouts.size(); ++i) {
            if (m_tasks[i].id == *m_scrollId) {
                target = m_tops[i];
                break;
            }
        }
    }
    QScrollBar *bar = verticalScrollBar();
    target = std::clamp<qreal>(target, bar->minimum(), bar->maximum());
    m_scrollAnimation.stop();
    if (animated && !m_reduceMotion) {
        m_scrollAnimation.setStartValue(static_cast<qreal>(bar->value()));
        m_scrollAnimation.setEndValue(target);
        m_scrollAnimation.start();
    } else {
        bar->setValue(qRound(target));
    }
}

void ColumnWell::updateScrollIdFromPosition()
{
    if (m_scrollAnimation.state() == QAbstractAnimation::Running || m_autoScroll.isActive())
        return;
    const qreal top = verticalScrollBar()->value();
    if (top <= 0) {
        m_scrollId.reset();
        return;
    }
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        if (m_tops[i] + m_layouts[i].height > top) {
            m_scrollId = m_tasks[i].id;
            return;
        }
    }
}

std::vector<CardViewport::Card> ColumnWell::accessibleCards() const
{
    std::vector<CardViewport::Card> cards;
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        const WorkItem &task = m_tasks[i];
        cards.push_back({.id = task.id,
                         .name = CardText::accessibleName(task),
                         .hint = CardText::accessibleHint(task, CardText::assignedRun(workspace, task.id)),
                         .rect = cardRect(task.id)->toAlignedRect(),
                         .focused = hasFocus() && m_focusedId == task.id});
    }
    return cards;
}

std::optional<QRectF> ColumnWell::cardRect(const std::string &taskId) const
{
    const qreal scroll = verticalScrollBar()->value();
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        if (m_tasks[i].id == taskId)
            return QRectF(WellMetrics::kSideInset, m_tops[i] - scroll, m_layouts[i].width, m_layouts[i].height);
    }
    return std::nullopt;
}

const TaskCardPainter::Layout *ColumnWell::cardLayout(const std::string &taskId) const
{
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        if (m_tasks[i].id == taskId)
            return &m_layouts[i];
    }
    return nullptr;
}

QRectF ColumnWell::endOfColumnRect() const
{
    return QRectF(WellMetrics::kSideInset, m_endTop - verticalScrollBar()->value(),
                  viewport()->width() - 2 * WellMetrics::kSideInset, m_endHeight);
}

QPointF ColumnWell::toBoard(QPointF viewportPoint) const
{
    return QPointF(viewport()->mapTo(m_board, QPoint(0, 0))) + viewportPoint;
}

void ColumnWell::collectFrames(DragFrames &frames) const
{
    const QPointF origin = toBoard(QPointF(0, 0));
    frames.insert_or_assign(DragArea::well(m_status), QRectF(origin, QSizeF(viewport()->size())));
    const qreal scroll = verticalScrollBar()->value();
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        const QRectF card(WellMetrics::kSideInset, m_tops[i] - scroll, m_layouts[i].width, m_layouts[i].height);
        frames.insert_or_assign(DragArea::card(m_status, m_tasks[i].id), card.translated(origin));
    }
}

int ColumnWell::indexAt(QPointF point) const
{
    const qreal y = point.y() + verticalScrollBar()->value();
    if (point.x() < WellMetrics::kSideInset || point.x() >= viewport()->width() - WellMetrics::kSideInset)
        return -1;
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        if (y >= m_tops[i] && y < m_tops[i] + m_layouts[i].height)
            return static_cast<int>(i);
    }
    return -1;
}

bool ColumnWell::dropsAtEnd() const
{
    return m_drag.target() == m_status && !m_drag.anchor();
}

bool ColumnWell::marksInsertion() const
{
    return ColumnRules::marksInsertion(m_status, m_model.doneOrder());
}

void ColumnWell::dragChanged()
{
    viewport()->update();
    pointMoved();
}

void ColumnWell::pointMoved()
{
    const int direction = m_drag.edgeDirection(m_status);
    if (direction != m_direction) {
        m_direction = direction;
        restartAutoScroll();
    }
}

void ColumnWell::restartAutoScroll()
{
    m_autoScroll.stop();
    if (m_direction == 0 || m_tasks.size() < 2)
        return;
    m_autoScrollIds.clear();
    for (const WorkItem &task : m_tasks)
        m_autoScrollIds.push_back(task.id);
    m_autoScroll.start();
}

void ColumnWell::autoScrollTick()
{
    const auto count = static_cast<int>(m_autoScrollIds.size());
    int index = 0;
    if (m_scrollId) {
        const auto it = std::find(m_autoScrollIds.begin(), m_autoScrollIds.end(), *m_scrollId);
        if (it != m_autoScrollIds.end())
            index = static_cast<int>(it - m_autoScrollIds.begin());
    }
    const std::optional<int> next = autoScrollStep(index, m_direction, count);
    if (!next) {
        m_autoScroll.stop();
        return;
    }
    m_page.revealThrough(*next, count);
    layoutContent();
    setScrollId(m_autoScrollIds[static_cast<std::size_t>(*next)], true);
}

void ColumnWell::followMotionSetting()
{
    const bool reduce = reducesMotion(this);
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    updateFrameTimer();
    viewport()->update();
}

bool ColumnWell::event(QEvent *event)
{
    if (event->type() == motionChangeEvent())
        followMotionSetting();
    return QAbstractScrollArea::event(event);
}

void ColumnWell::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    followMotionSetting();
    updateFrameTimer();
}

void ColumnWell::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    updateFrameTimer();
}

void ColumnWell::updateFrameTimer()
{
    // The gleam of a working run moves whether or not the window is the key
    // window; only the indicator's sway waits for it. Nothing moves unseen.
    const bool animate =
        !m_reduceMotion && isVisible() && std::any_of(m_layouts.begin(), m_layouts.end(), &TaskCardPainter::animates);
    if (animate && !m_frames.isActive())
        m_frames.start();
    else if (!animate)
        m_frames.stop();
}

void ColumnWell::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // The lifted card asks only for the strip it crosses: paint no more than that.
    const QRectF dirty = QRectF(event->rect())
                             .adjusted(-WellMetrics::kPaintReach, -WellMetrics::kPaintReach, WellMetrics::kPaintReach,
                                       WellMetrics::kPaintReach);
    const Palette palette = paletteOf(this);
    const qreal scroll = verticalScrollBar()->value();
    const qreal height = viewport()->height();
    const std::string *lifted = m_drag.liftedId();
    const bool markers = marksInsertion();
    const std::optional<double> time = m_frames.isActive() ? std::optional<double>(indicatorClock()) : std::nullopt;
    const auto &selection = m_model.window().selection();
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        const qreal top = m_tops[i] - scroll;
        if (top > height || top + m_layouts[i].height + WellMetrics::kPaintReach < 0)
            continue;
        if (!dirty.intersects(QRectF(WellMetrics::kSideInset, top - WellMetrics::kPaintReach, m_layouts[i].width,
                                     m_layouts[i].height + 2 * WellMetrics::kPaintReach)))
            continue;
        const std::string &id = m_tasks[i].id;
        const bool isLifted = sameId(lifted, id);
        painter.setOpacity(isLifted ? WellMetrics::kLiftedOpacity : 1.0);
        TaskCardPainter::paint(painter, QPointF(WellMetrics::kSideInset, top), m_layouts[i], palette,
                               {.selected = selection == id,
                                .hovered = m_hovered == id,
                                .time = time,
                                .indicatorMoves = m_model.window().isWorkspaceWindowActive()});
        painter.setOpacity(1.0);
        if (hasFocus() && m_focusedId == id) {
            const qreal out = WellMetrics::kFocusRingGap + WellMetrics::kFocusRingWidth / 2;
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette.accent(), WellMetrics::kFocusRingWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(WellMetrics::kSideInset, top, m_layouts[i].width, m_layouts[i].height)
                                        .adjusted(-out, -out, out, out),
                                    CardMetrics::kRadius + out, CardMetrics::kRadius + out);
            painter.restore();
        }
        if (markers && !isLifted && m_drag.target() == m_status && m_drag.anchor() == id) {
            const qreal half = WellMetrics::kMarkerHeight / 2;
            const qreal y = m_drag.before() ? top - WellMetrics::kMarkerGap - half
                                            : top + m_layouts[i].height + WellMetrics::kMarkerGap - half;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.accent());
            painter.drawRoundedRect(QRectF(WellMetrics::kSideInset, y, m_layouts[i].width, WellMetrics::kMarkerHeight),
                                    half, half);
        }
    }
    if (dropsAtEnd()) {
        QColor fill = palette.selectionShade();
        fill.setAlphaF(static_cast<float>(WellMetrics::kEndHighlightOpacity));
        painter.fillRect(endOfColumnRect(), fill);
    }
}

void ColumnWell::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutContent();
}

void ColumnWell::scrollContentsBy(int, int)
{
    updateScrollIdFromPosition();
    revealWhileNearEnd();
    placeAddButton();
    viewport()->update();
    emit framesChanged();
}

bool ColumnWell::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave && m_hovered) {
        m_hovered.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ColumnWell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const int index = indexAt(event->position());
    m_pressAt = event->position();
    m_dragging = false;
    m_pressedId = index >= 0 ? std::optional<std::string>(m_tasks[static_cast<std::size_t>(index)].id) : std::nullopt;
    if (m_pressedId) {
        m_focusedId = m_pressedId;
        viewport()->update();
    }
    event->accept();
}

void ColumnWell::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_pressAt || !m_pressedId) {
        const int index = indexAt(event->position());
        std::optional<std::string> hovered;
        if (index >= 0)
            hovered = m_tasks[static_cast<std::size_t>(index)].id;
        if (hovered != m_hovered) {
            m_hovered = std::move(hovered);
            viewport()->update();
        }
        return;
    }
    if (!m_dragging && QLineF(*m_pressAt, event->position()).length() < BoardDrag::kMinimumDistance)
        return;
    m_dragging = true;
    if (m_model.window().draftDirty())
        return;
    // The task is looked up afresh: a snapshot may have replaced the list since the press.
    const auto it =
        std::find_if(m_tasks.begin(), m_tasks.end(), [&](const WorkItem &t) { return t.id == *m_pressedId; });
    if (it == m_tasks.end())
        return;
    m_drag.lift(*it, m_status, toBoard(*m_pressAt));
    if (sameId(m_drag.liftedId(), *m_pressedId))
        m_drag.update(toBoard(event->position()));
}

void ColumnWell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const std::optional<std::string> pressed = std::move(m_pressedId);
    const bool dragging = m_dragging;
    m_pressedId.reset();
    m_pressAt.reset();
    m_dragging = false;
    if (!pressed)
        return;
    if (dragging) {
        if (sameId(m_drag.liftedId(), *pressed))
            finishDrag(event->position());
        return;
    }
    const int index = indexAt(event->position());
    if (index >= 0 && m_tasks[static_cast<std::size_t>(index)].id == *pressed)
        m_model.select(m_tasks[static_cast<std::size_t>(index)]);
}

void ColumnWell::finishDrag(QPointF viewportPoint)
{
    const std::string id = *m_drag.liftedId();
    m_drag.update(toBoard(viewportPoint));
    const std::optional<WorkStatus> target = m_drag.target();
    const std::optional<std::string> anchor = m_drag.anchor();
    const bool before = m_drag.before();
    m_drag.reset();
    if (target)
        m_model.drop(id, *target, anchor, before);
}

void ColumnWell::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        showFocusedMenu();
        return;
    }
    const int index = indexAt(event->pos());
    if (index < 0 || m_drag.lifted())
        return;
    showMenu(m_tasks[static_cast<std::size_t>(index)], event->globalPos());
}

void ColumnWell::showMenu(const WorkItem &item, QPoint globalPos)
{
    QMenu menu(this);
    fillMenu(menu, item);
    menu.exec(globalPos);
}

void ColumnWell::fillMenu(QMenu &menu, const WorkItem &shown)
{
    // The actions keep their own copy: a refresh while the menu is open replaces the snapshot.
    const WorkItem item = shown;
    menu.addAction(QStringLiteral("Open task"), this, [this, item] { m_model.select(item); });
    QMenu *moveTo = menu.addMenu(QStringLiteral("Move to"));
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    for (WorkStatus status : CardText::moveTargets(item.status, workspace)) {
        QAction *action = moveTo->addAction(QString::fromUtf8(json::textOf(status).data()), this, [this, item, status] {
            m_model.move(item, status, std::nullopt, std::nullopt, true);
        });
        // The keys that move a card there from the board, shown where the
        // menu lists the move.
        const bool here = item.status == m_status;
        if (here && status == m_left)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
        else if (here && status == m_right)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Move to Trash"), this, [this, item] { m_model.trash(item); });
}

} // namespace quillmere::board

#include "moc_ColumnWell.cpp"
