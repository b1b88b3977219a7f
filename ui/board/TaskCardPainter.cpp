#include "ui/board/TaskCardPainter.h"

#include "ui/board/AgentIndicatorPainter.h"
#include "ui/board/BoardMetrics.h"
#include "ui/board/TaskCardParts.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/board/logic/CardText.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/IssueTypeBadge.h"
#include "ui/theme/PriorityBadge.h"
#include "ui/theme/core/ShownText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace icons = quillmere::theme::icons;

namespace quillmere::board {

using namespace theme;
using namespace TaskCardParts;
using C = CardMetrics;

namespace {

const QString &manualText()
{
    static const QString text = QStringLiteral("Manual");
    return text;
}

qreal footerHeight()
{
    return std::max(lineHeight(fonts().small), C::kAgentMarkSize);
}

qreal activityHeight()
{
    return std::max(lineHeight(fonts().small), C::kIndicatorSize);
}

qreal workerWidth(const TaskCardPainter::Layout &l)
{
    const QFont &font = fonts().small;
    return l.agent ? AgentBrandLabel::widthFor(l.worker, C::kAgentMarkSize, font)
                   : QFontMetricsF(font).horizontalAdvance(l.worker);
}

// The due date gives way to who works on the task: at the narrowest
// columns it is elided rather than printed under the trailing label.
QString fittedDue(const QString &due, const TaskCardPainter::Layout &l, qreal inner)
{
    const qreal lead = icons::symbolSide(C::kGridSymbolSize) + C::kFooterSpacing
                       + icons::symbolSide(C::kLabelSymbolSize) + C::kLabelGap;
    const qreal room = inner - lead - C::kFooterSpacing - workerWidth(l);
    return QFontMetricsF(fonts().small).elidedText(due, Qt::ElideRight, std::max<qreal>(0, room));
}

// The badges' row: a bug's issue-type badge, then the priority, centred on
// one line.
qreal badgesHeight(bool bug, Priority priority)
{
    const qreal priorityHeight = PriorityBadge::sizeFor(priority).height();
    return bug ? std::max<qreal>(priorityHeight, IssueTypeBadge::sizeFor(pairwell::IssueType::bug).height())
               : priorityHeight;
}

} // namespace

TaskCardPainter::Layout TaskCardPainter::layout(const Inputs &inputs, qreal width)
{
    const WorkItem &item = *inputs.item;
    const Fonts &f = fonts();
    const qreal inner = std::max(width - 2 * C::kPadding, C::kMinimumInner);
    Layout l;
    l.width = width;
    l.bug = item.issueType == pairwell::IssueType::bug;
    l.priority = item.priority;
    qreal y = C::kPadding;
    auto row = [&](qreal &at, qreal height) {
        at = y;
        y += height + C::kRowSpacing;
    };
    row(l.badgesY, badgesHeight(l.bug, item.priority));
    if (item.taskKey) {
        l.taskKey = QString::fromStdString(*item.taskKey);
        row(l.keyY, lineHeight(f.key));
    }
    l.title = wrapped(shownText(item.title), f.title, inner, C::kTitleLines);
    row(l.titleY, lineHeight(f.title) * l.title.size());
    QString notes = shownText(CardText::notesPreview(item.notes));
    if (notes.isEmpty())
        notes = QStringLiteral("No notes yet");
    l.notes = wrapped(notes, f.notes, inner, C::kNotesLines);
    row(l.notesY, lineHeight(f.notes) * l.notes.size());
    if (inputs.includeProject) {
        l.project = shownText(inputs.projectName);
        row(l.projectY, lineHeight(f.small));
    }
    if (const auto worker = inputs.run ? std::optional(inputs.run->agent) : inputs.worker) {
        l.agent = worker;
        l.worker = QString::fromStdString(brandLabelTitle(*l.agent, std::nullopt));
    } else {
        l.worker = manualText();
    }
    l.due = fittedDue(item.dueDate ? CalendarDay::label(QString::fromStdString(*item.dueDate), inputs.todayKey)
                                   : QStringLiteral("No due date"),
                      l, inner);
    l.duePressing = CardText::dueIsPressing(inputs.todayKey, item.dueDate);
    row(l.footerY, footerHeight());
    if (const auto created = CardText::createdText(item.createdAt)) {
        l.created = *created;
        row(l.createdY, lineHeight(f.small));
    }
    l.comments = item.commentCount;
    l.images = item.imageCount;
    if (inputs.run) {
        l.run = *inputs.run;
        l.showsRunStatus = !inputs.run->needsUser();
        l.chips = runChips(*inputs.run);
    }
    if (l.comments >= 1 || l.images >= 1 || inputs.run)
        row(l.activityY, activityHeight());
    if (!l.chips.empty())
        row(l.chipsY, chipsHeight(l.chips));
    l.height = y - C::kRowSpacing + C::kPadding;
    return l;
}

bool TaskCardPainter::animates(const Layout &layout)
{
    return layout.run && layout.showsRunStatus && bexilState(*layout.run) == BexilState::working;
}

TaskCardPainter::Footer TaskCardPainter::footer(const Layout &l, QPointF topLeft)
{
    const qreal top = topLeft.y() + l.footerY;
    const qreal left = topLeft.x() + C::kPadding + icons::symbolSide(C::kGridSymbolSize) + C::kFooterSpacing;
    const qreal right = topLeft.x() + l.width - C::kPadding;
    const qreal worker = workerWidth(l);
    return Footer{
        .due = QRectF(left, top, labelWidth(QStringLiteral("calendar"), l.due, fonts().small), footerHeight()),
        .worker = QRectF(right - worker, top, worker, footerHeight()),
    };
}

namespace {

void paintFooter(QPainter &painter, const TaskCardPainter::Layout &l, QPointF topLeft, const Palette &palette)
{
    const QFont &small = fonts().small;
    const QColor muted = palette.muted();
    const TaskCardPainter::Footer footer = TaskCardPainter::footer(l, topLeft);
    const qreal centre = footer.due.center().y();
    const qreal gridSide = icons::symbolSide(C::kGridSymbolSize);
    icons::paintSymbol(painter, QRectF(topLeft.x() + C::kPadding, centre - gridSide / 2, gridSide, gridSide),
                       QStringLiteral("circle.grid.2x2.fill"), C::kGridSymbolSize, muted);
    paintLabel(painter, footer.due.left(), centre, QStringLiteral("calendar"), l.due, small,
               l.duePressing ? palette.danger() : muted);
    if (l.agent)
        AgentBrandLabel::paint(painter, QPointF(footer.worker.left(), centre), *l.agent, l.worker, C::kAgentMarkSize,
                               small, muted, palette.isDark(), footer.worker.width());
    else
        paintLabel(painter, footer.worker.left(), centre, {}, l.worker, small, muted);
}

void paintActivity(QPainter &painter, const TaskCardPainter::Layout &l, qreal left, qreal right, qreal top,
                   const Palette &palette, const TaskCardPainter::State &state)
{
    const QFont &small = fonts().small;
    const QColor muted = palette.muted();
    const qreal centre = top + l.activityY + activityHeight() / 2;
    qreal x = left;
    if (l.comments >= 1)
        x = paintLabel(painter, x, centre, QStringLiteral("bubble"), QString::number(l.comments), small, muted)
            + C::kActivitySpacing;
    if (l.images >= 1)
        x = paintLabel(painter, x, centre, QStringLiteral("photo"), QString::number(l.images), small, muted)
            + C::kActivitySpacing;
    if (!l.run || !l.showsRunStatus)
        return;
    const BexilState indicator = bexilState(*l.run);
    paintAgentIndicator(painter, QRectF(x, centre - C::kIndicatorSize / 2, C::kIndicatorSize, C::kIndicatorSize),
                        indicator, palette,
                        indicator == BexilState::working && state.indicatorMoves ? state.time : std::nullopt);
    const RunStatusLine status = runStatusLine(*l.run);
    const qreal textLeft = x + C::kIndicatorSize + C::kLabelGap;
    const QString text = QFontMetricsF(small).elidedText(status.text, Qt::ElideRight, right - textLeft);
    paintLabel(painter, textLeft, centre, {}, text, small, status.emphasised ? palette.text() : muted);
    if (status.thinking && state.time)
        paintGleam(painter, QPointF(textLeft, centre), text, small, palette.text(), *state.time);
}

} // namespace

void TaskCardPainter::paint(QPainter &painter, QPointF topLeft, const Layout &l, const Palette &palette,
                            const State &state)
{
    const Fonts &f = fonts();
    const QRectF card(topLeft, QSizeF(l.width, l.height));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, card, state.hovered);
    paintSurface(painter, card, C::kRadius, state.selected ? palette.selectionShade() : palette.card(), palette);

    const qreal left = card.left() + C::kPadding;
    const qreal right = card.right() - C::kPadding;
    const qreal inner = l.width - 2 * C::kPadding;
    const qreal top = card.top();
    const QColor muted = palette.muted();

    qreal x = left;
    const qreal badgesMiddle = top + l.badgesY + badgesHeight(l.bug, l.priority) / 2;
    if (l.bug) {
        const QSize bug = IssueTypeBadge::sizeFor(pairwell::IssueType::bug);
        IssueTypeBadge::paint(painter, QPointF(x, std::round(badgesMiddle - bug.height() / 2.0)),
                              pairwell::IssueType::bug, palette.actionAccent());
        x += bug.width() + C::kBadgeGap;
    }
    PriorityBadge::paint(painter, QPointF(x, badgesMiddle - PriorityBadge::sizeFor(l.priority).height() / 2.0),
                         l.priority, palette);

    auto lines = [&](const QStringList &text, qreal y, const QFont &font, const QColor &color) {
        painter.setFont(font);
        painter.setPen(color);
        const qreal h = lineHeight(font);
        for (const QString &line : text) {
            painter.drawText(QRectF(left, y, inner, h), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += h;
        }
    };
    if (l.keyY >= 0)
        lines({l.taskKey}, top + l.keyY, f.key, muted);
    lines(l.title, top + l.titleY, f.title, palette.text());
    lines(l.notes, top + l.notesY, f.notes, muted);
    if (l.projectY >= 0)
        paintLabel(painter, left, top + l.projectY + lineHeight(f.small) / 2, QStringLiteral("rectangle.split.3x1"),
                   l.project, f.small, muted, inner);
    paintFooter(painter, l, topLeft, palette);
    if (l.createdY >= 0)
        lines({l.created}, top + l.createdY, f.small, muted);
    if (l.activityY >= 0)
        paintActivity(painter, l, left, right, top, palette, state);
    if (l.chipsY >= 0)
        paintChips(painter, QPointF(left, top + l.chipsY), inner, l.chips, palette);
    painter.restore();
}

} // namespace quillmere::board
