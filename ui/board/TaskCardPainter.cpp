#include "ui/board/TaskCardPainter.h"

#include "ui/board/AgentIndicatorPainter.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/board/logic/CardText.h"
#include "ui/theme/AgentMark.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/PriorityBadge.h"
#include "ui/theme/core/GleamSchedule.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace quillmere;

namespace {

struct Fonts
{
    QFont title = uiFont(13, QFont::Medium);
    QFont notes = uiFont(11);
    QFont key = uiFont(11, QFont::Normal, true);
    QFont small = uiFont(10);
    QFont chip = uiFont(10, QFont::Medium);
    QFont chipNumbers = uiFont(10, QFont::DemiBold);
};

const Fonts &fonts()
{
    static const Fonts f;
    return f;
}

constexpr qreal kChipHeight = 20;
constexpr qreal kChipSpacing = 5;
constexpr qreal kLabelGap = 4; // between a symbol and its text

// Up to `maxLines` lines of `text` wrapped at `width`; the last one elided.
QStringList wrapped(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

// A symbol followed by text, left to right from x; returns the right edge.
qreal paintLabel(QPainter &painter, qreal x, qreal centreY, const QString &symbol, const QString &text,
                 const QFont &font, const QColor &color, qreal symbolSize)
{
    const qreal side = icons::symbolSide(symbolSize);
    if (!symbol.isEmpty()) {
        icons::paintSymbol(painter, QRectF(x, centreY - side / 2, side, side), symbol, symbolSize, color);
        x += side + kLabelGap;
    }
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    painter.drawText(QRectF(x, centreY - metrics.height() / 2, width + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    return x + width;
}

qreal labelWidth(const QString &symbol, const QString &text, const QFont &font, qreal symbolSize)
{
    return (symbol.isEmpty() ? 0 : icons::symbolSide(symbolSize) + kLabelGap)
           + QFontMetricsF(font).horizontalAdvance(text);
}

void paintShadow(QPainter &painter, const QRectF &card, bool hovered)
{
    // A soft shadow from a few widening translucent outlines: cheaper than a
    // blur and indistinguishable at these radii.
    const qreal radius = hovered ? 4 : 2;
    const qreal opacity = hovered ? 0.11 : 0.05;
    const int steps = static_cast<int>(radius);
    painter.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(static_cast<float>(opacity / steps));
        painter.setBrush(shade);
        const QRectF r = card.translated(0, 2).adjusted(-i, -i + 1, i, i);
        painter.drawRoundedRect(r, TaskCardPainter::kRadius + i, TaskCardPainter::kRadius + i);
    }
}

qreal chipWidth(qreal content)
{
    return content + 14;
}

void paintChipFace(QPainter &painter, const QRectF &chip, const Palette &palette)
{
    const qreal r = chip.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.wellShade());
    painter.drawRoundedRect(chip, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.line(), 1));
    painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
}

void paintChips(QPainter &painter, QPointF at, qreal maxWidth, const RunChips &chips, const Palette &palette)
{
    const Fonts &f = fonts();
    qreal x = at.x();
    qreal y = at.y();
    const qreal right = at.x() + maxWidth;
    auto chipAt = [&](qreal content) {
        QRectF chip(x, y, std::min(chipWidth(content), right - x), kChipHeight);
        x += chip.width() + kChipSpacing;
        return chip;
    };
    painter.save();
    painter.setClipRect(QRectF(at.x(), at.y(), maxWidth, 2 * kChipHeight + kChipSpacing));
    if (chips.needsInput) {
        const QString text = QStringLiteral("Needs input");
        const QRectF chip = chipAt(labelWidth(QStringLiteral("exclamationmark.bubble"), text, f.chip, 10));
        paintChipFace(painter, chip, palette);
        paintLabel(painter, chip.left() + 7, chip.center().y(), QStringLiteral("exclamationmark.bubble"), text, f.chip,
                   palette.text(), 10);
    }
    if (chips.changes) {
        const ChangeCountText count = changeCountText(*chips.changes);
        const QFontMetricsF m(f.chipNumbers);
        const qreal w = m.horizontalAdvance(count.files) + m.horizontalAdvance(count.added)
                        + m.horizontalAdvance(count.deleted) + 2 * kLabelGap;
        const QRectF chip = chipAt(w);
        paintChipFace(painter, chip, palette);
        qreal cx = chip.left() + 7;
        cx = paintLabel(painter, cx, chip.center().y(), {}, count.files, f.chipNumbers, palette.text(), 10) + kLabelGap;
        cx = paintLabel(painter, cx, chip.center().y(), {}, count.added, f.chipNumbers, palette.done(), 10) + kLabelGap;
        paintLabel(painter, cx, chip.center().y(), {}, count.deleted, f.chipNumbers, palette.danger(), 10);
    }
    if (chips.previewReady) {
        const QString text = QStringLiteral("Preview ready");
        const QRectF chip = chipAt(labelWidth(QStringLiteral("safari"), text, f.chip, 10));
        paintChipFace(painter, chip, palette);
        paintLabel(painter, chip.left() + 7, chip.center().y(), QStringLiteral("safari"), text, f.chip, palette.muted(),
                   10);
    }
    if (chips.handoff) {
        if (chips.hasFirstRow()) {
            x = at.x();
            y += kChipHeight + kChipSpacing;
        }
        const QString symbol = QStringLiteral("arrow.left.arrow.right");
        const QRectF chip = chipAt(labelWidth(symbol, chips.handoff->text, f.chip, 10));
        paintChipFace(painter, chip, palette);
        paintLabel(painter, chip.left() + 7, chip.center().y(), symbol, chips.handoff->text, f.chip, palette.muted(),
                   10);
    }
    painter.restore();
}

// The thinking text's gleam: a band of the text colour sweeping over the
// muted label, in step with every other gleam on screen.
void paintGleam(QPainter &painter, QPointF leftCentre, const QString &text, const QFont &font, const QColor &color,
                double time)
{
    static const GleamSchedule schedule{.sweep = 1.3, .cycle = 3.0, .frameInterval = 1.0 / 30.0};
    const QFontMetricsF metrics(font);
    const QRectF box(leftCentre.x(), leftCentre.y() - metrics.height() / 2, metrics.horizontalAdvance(text),
                     metrics.height());
    const GleamBand band = GleamBand::at(box.width(), box.height(), schedule.progress(time));
    if (!band.draws)
        return;
    QLinearGradient gradient(box.left() + band.startX, box.top() + band.startY, box.left() + band.endX,
                             box.top() + band.endY);
    const std::pair<qreal, qreal> falloff[] = {{0, 0},       {0.2, 0.12}, {0.35, 0.63}, {0.5, 1},
                                               {0.65, 0.63}, {0.8, 0.12}, {1.0, 0}};
    for (const auto &[at, opacity] : falloff) {
        QColor stop = color;
        stop.setAlphaF(static_cast<float>(opacity));
        gradient.setColorAt(at, stop);
    }
    painter.setFont(font);
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(box.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

TaskCardPainter::Layout TaskCardPainter::layout(const Inputs &inputs, qreal width)
{
    const WorkItem &item = *inputs.item;
    const Fonts &f = fonts();
    const qreal inner = std::max<qreal>(width - 2 * kPadding, 10);
    Layout l;
    l.width = width;
    l.bug = item.issueType == pairwell::IssueType::bug;
    l.priority = item.priority;
    qreal y = kPadding;
    auto row = [&](qreal &at, qreal height) {
        at = y;
        y += height + kRowSpacing;
    };
    row(l.badgesY, PriorityBadge::sizeFor(item.priority).height());
    if (item.taskKey) {
        l.taskKey = QString::fromStdString(*item.taskKey);
        row(l.keyY, lineHeight(f.key));
    }
    l.title = wrapped(QString::fromStdString(item.title), f.title, inner, 3);
    row(l.titleY, lineHeight(f.title) * l.title.size());
    QString notes = CardText::notesPreview(item.notes);
    if (notes.isEmpty())
        notes = QStringLiteral("No notes yet");
    l.notes = wrapped(notes, f.notes, inner, 2);
    row(l.notesY, lineHeight(f.notes) * l.notes.size());
    if (inputs.includeProject) {
        l.project = inputs.projectName;
        row(l.projectY, lineHeight(f.small));
    }
    l.due = item.dueDate ? CalendarDay::label(QString::fromStdString(*item.dueDate), inputs.todayKey)
                         : QStringLiteral("No due date");
    l.duePressing = CardText::dueIsPressing(inputs.todayKey, item.dueDate);
    if (inputs.run)
        l.agent = inputs.run->agent;
    row(l.footerY, std::max(lineHeight(f.small), 11.0));
    if (const auto created = CardText::createdText(item.createdAt)) {
        l.created = *created;
        row(l.createdY, lineHeight(f.small));
    }
    l.comments = item.commentCount;
    l.images = item.imageCount;
    if (inputs.run) {
        l.run = *inputs.run;
        l.showsRunStatus = !CardText::needsUser(*inputs.run);
        l.chips = runChips(*inputs.run);
    }
    if (l.comments >= 1 || l.images >= 1 || inputs.run)
        row(l.activityY, std::max(lineHeight(f.small), 12.0));
    if (!l.chips.empty()) {
        const int rows = (l.chips.hasFirstRow() ? 1 : 0) + (l.chips.handoff ? 1 : 0);
        row(l.chipsY, rows * kChipHeight + (rows - 1) * kChipSpacing);
    }
    l.height = y - kRowSpacing + kPadding;
    return l;
}

bool TaskCardPainter::animates(const Layout &layout)
{
    return layout.run && layout.showsRunStatus && bexilState(*layout.run) == BexilState::working;
}

void TaskCardPainter::paint(QPainter &painter, QPointF topLeft, const Layout &l, const Palette &palette,
                            const State &state)
{
    const Fonts &f = fonts();
    const QRectF card(topLeft, QSizeF(l.width, l.height));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, card, state.hovered);
    paintSurface(painter, card, kRadius, state.selected ? palette.selectionShade() : palette.card(), palette);

    const qreal left = card.left() + kPadding;
    const qreal inner = l.width - 2 * kPadding;
    const qreal top = card.top();
    const QColor muted = palette.muted();

    // Badges.
    qreal x = left;
    if (l.bug) {
        const QString text = QStringLiteral("Bug");
        const QSize badge = PriorityBadge::sizeFor(l.priority);
        const qreal w = labelWidth(QStringLiteral("ladybug"), text, uiFont(10, QFont::DemiBold), 10) + 12;
        QColor fill = palette.actionAccent();
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(x, top + l.badgesY, w, badge.height()), 4, 4);
        paintLabel(painter, x + 6, top + l.badgesY + badge.height() / 2.0, QStringLiteral("ladybug"), text,
                   uiFont(10, QFont::DemiBold), palette.actionAccent(), 10);
        x += w + 6;
    }
    PriorityBadge::paint(painter, QPointF(x, top + l.badgesY), l.priority, palette);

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
    if (l.projectY >= 0) {
        const QString name = QFontMetricsF(f.small).elidedText(l.project, Qt::ElideRight, inner - 16);
        paintLabel(painter, left, top + l.projectY + lineHeight(f.small) / 2, QStringLiteral("rectangle.split.3x1"),
                   name, f.small, muted, 10);
    }

    // Footer: the grid mark, the due date, and who works on the task.
    const qreal footerCentre = top + l.footerY + std::max(lineHeight(f.small), 11.0) / 2;
    const qreal gridSide = icons::symbolSide(8);
    icons::paintSymbol(painter, QRectF(left, footerCentre - gridSide / 2, gridSide, gridSide),
                       QStringLiteral("circle.grid.2x2.fill"), 8, muted);
    paintLabel(painter, left + gridSide + 6, footerCentre, QStringLiteral("calendar"), l.due, f.small,
               l.duePressing ? palette.danger() : muted, 10);
    const qreal right = card.right() - kPadding;
    if (l.agent) {
        const QString name = QString::fromUtf8(displayTitle(*l.agent).data());
        const qreal w = 11 + kLabelGap + QFontMetricsF(f.small).horizontalAdvance(name);
        paintAgentMark(painter, QRectF(right - w, footerCentre - 5.5, 11, 11), phoneAgent(*l.agent), palette.isDark());
        paintLabel(painter, right - w + 11 + kLabelGap, footerCentre, {}, name, f.small, muted, 10);
    } else {
        const QString manual = QStringLiteral("Manual");
        paintLabel(painter, right - QFontMetricsF(f.small).horizontalAdvance(manual), footerCentre, {}, manual, f.small,
                   muted, 10);
    }

    if (l.createdY >= 0)
        lines({l.created}, top + l.createdY, f.small, muted);

    if (l.activityY >= 0) {
        const qreal centre = top + l.activityY + std::max(lineHeight(f.small), 12.0) / 2;
        qreal ax = left;
        if (l.comments >= 1)
            ax = paintLabel(painter, ax, centre, QStringLiteral("bubble"), QString::number(l.comments), f.small, muted,
                            10)
                 + 8;
        if (l.images >= 1)
            ax = paintLabel(painter, ax, centre, QStringLiteral("photo"), QString::number(l.images), f.small, muted, 10)
                 + 8;
        if (l.run && l.showsRunStatus) {
            const BexilState indicator = bexilState(*l.run);
            paintAgentIndicator(painter, QRectF(ax, centre - 6, 12, 12), indicator, palette,
                                indicator == BexilState::working && state.indicatorMoves ? state.time : std::nullopt);
            const RunStatusLine status = runStatusLine(*l.run);
            const QString text = QFontMetricsF(f.small).elidedText(status.text, Qt::ElideRight, right - ax - 16);
            paintLabel(painter, ax + 16, centre, {}, text, f.small, status.emphasised ? palette.text() : muted, 10);
            if (status.thinking && state.time)
                paintGleam(painter, QPointF(ax + 16, centre), text, f.small, palette.text(), *state.time);
        }
    }
    if (l.chipsY >= 0)
        paintChips(painter, QPointF(left, top + l.chipsY), inner, l.chips, palette);
    painter.restore();
}
