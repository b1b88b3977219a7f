#include "ui/board/LiftedCardLayer.h"

#include "model/WorkspaceModel.h"
#include "ui/board/BoardMetrics.h"
#include "ui/board/TaskCardPainter.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/board/logic/CardText.h"

#include <QPainter>

#include <algorithm>

namespace quillmere::board {

using namespace theme;

namespace {

constexpr int kShadowMargin = BoardPageMetrics::kLiftedShadowMargin;
constexpr int kShadowDrop = BoardPageMetrics::kLiftedShadowDrop;

} // namespace

LiftedCardLayer::LiftedCardLayer(WorkspaceModel &model, BoardDrag &drag, QWidget *parent)
    : QWidget(parent), m_model(model), m_drag(drag)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&drag, &BoardDrag::liftedChanged, this, [this] {
        m_picture = QPixmap();
        m_cardHeight.reset();
        update();
    });
    // Only where the card was and where it goes: the page beneath stays as it is.
    connect(&drag, &BoardDrag::pointChanged, this, [this] {
        const QRect next = cardArea();
        update(m_painted.united(next));
        m_painted = next;
    });
}

void LiftedCardLayer::paintEvent(QPaintEvent *)
{
    const auto &lifted = m_drag.lifted();
    const auto &point = m_drag.point();
    if (!lifted || !point)
        return;
    if (m_picture.isNull())
        render(*lifted);
    QPainter painter(this);
    painter.drawPixmap(cardArea().topLeft(), m_picture);
}

// The card and its shadow drawn once per lift; every frame after only
// places the picture.
void LiftedCardLayer::render(const BoardDrag::LiftedCard &lifted)
{
    const bool all = m_model.window().page() == WorkspacePage::all();
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    TaskCardPainter::Layout layout = TaskCardPainter::layout(
        {.item = &lifted.item,
         .run = CardText::assignedRun(workspace, lifted.item.id),
         .worker = CardText::worker(workspace, lifted.item.id),
         .includeProject = all,
         .projectName = all ? QString::fromStdString(m_model.store().projectName(lifted.item.boardId)) : QString(),
         .todayKey = CalendarDay::today()},
        lifted.frame.width());
    layout.height = std::max(layout.height, lifted.frame.height());
    m_cardHeight = layout.height;
    const qreal dpr = devicePixelRatioF();
    const QSizeF size(lifted.frame.width() + 2 * kShadowMargin, layout.height + kShadowMargin + kShadowDrop);
    m_picture = QPixmap((size * dpr).toSize());
    m_picture.setDevicePixelRatio(dpr);
    m_picture.fill(Qt::transparent);
    QPainter painter(&m_picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(kShadowMargin, kShadowMargin, lifted.frame.width(), layout.height);
    painter.setPen(Qt::NoPen);
    for (int i = BoardPageMetrics::kLiftedShadowSteps; i >= 1; --i) {
        const qreal spread = BoardPageMetrics::kLiftedShadowSpread * i / BoardPageMetrics::kLiftedShadowSteps;
        painter.setBrush(QColor(
            0, 0, 0, qRound(255 * BoardPageMetrics::kLiftedShadowOpacity / BoardPageMetrics::kLiftedShadowSteps)));
        painter.drawRoundedRect(card.translated(0, BoardPageMetrics::kLiftedShadowOffset)
                                    .adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                CardMetrics::kRadius + spread / 2, CardMetrics::kRadius + spread / 2);
    }
    TaskCardPainter::paint(painter, card.topLeft(), layout, paletteOf(this), {});
}

// The lifted card with its shadow, where the pointer puts it now.
QRect LiftedCardLayer::cardArea() const
{
    const auto &lifted = m_drag.lifted();
    const auto &point = m_drag.point();
    if (!lifted || !point)
        return {};
    // The grab point stays under the pointer.
    const QPointF centre(point->x() + lifted->centerOffset.width(), point->y() + lifted->centerOffset.height());
    const qreal height = m_cardHeight.value_or(lifted->frame.height());
    const QPointF topLeft(centre.x() - lifted->frame.width() / 2, centre.y() - lifted->frame.height() / 2);
    return QRectF(topLeft.x() - kShadowMargin, topLeft.y() - kShadowMargin,
                  lifted->frame.width() + 2 * kShadowMargin, height + kShadowMargin + kShadowDrop)
        .toAlignedRect();
}

} // namespace quillmere::board
