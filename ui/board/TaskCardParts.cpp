#include "ui/board/TaskCardParts.h"

#include "ui/board/BoardMetrics.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/core/GleamSchedule.h"
#include "ui/theme/core/TaskChangeCount.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <limits>

namespace icons = quillmere::theme::icons;

namespace quillmere::board::TaskCardParts {

using namespace theme;

using C = CardMetrics;
using Chip = ChipMetrics;

const Fonts &fonts()
{
    static const Fonts f{
        .title = textFont(C::kTitleStyle, QFont::Medium),
        .notes = textFont(C::kNotesStyle),
        .key = codeFont(C::kKeyStyle),
        .small = textFont(C::kSmallStyle),
        .chip = textFont(Chip::kStyle, QFont::Medium),
        .chipNumbers = textFont(Chip::kStyle, QFont::DemiBold),
    };
    return f;
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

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

qreal paintLabel(QPainter &painter, qreal x, qreal centreY, const QString &symbol, const QString &text,
                 const QFont &font, const QColor &color, qreal maxWidth)
{
    const qreal right = maxWidth >= 0 ? x + maxWidth : std::numeric_limits<qreal>::max();
    const qreal side = icons::symbolSide(C::kLabelSymbolSize);
    if (!symbol.isEmpty()) {
        icons::paintSymbol(painter, QRectF(x, centreY - side / 2, side, side), symbol, C::kLabelSymbolSize, color);
        x += side + C::kLabelGap;
    }
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const QString shown =
        maxWidth >= 0 ? metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(0, right - x)) : text;
    const qreal width = metrics.horizontalAdvance(shown);
    painter.drawText(QRectF(x, centreY - metrics.height() / 2, width + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
    return x + width;
}

qreal labelWidth(const QString &symbol, const QString &text, const QFont &font)
{
    return (symbol.isEmpty() ? 0 : icons::symbolSide(C::kLabelSymbolSize) + C::kLabelGap)
           + QFontMetricsF(font).horizontalAdvance(text);
}

void paintShadow(QPainter &painter, const QRectF &card, bool hovered)
{
    // A few widening translucent outlines: cheaper than a blur and
    // indistinguishable at these radii.
    const qreal radius = hovered ? C::kHoverShadowRadius : C::kRestingShadowRadius;
    const qreal opacity = hovered ? C::kHoverShadowOpacity : C::kRestingShadowOpacity;
    const int steps = static_cast<int>(radius);
    painter.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(static_cast<float>(opacity / steps));
        painter.setBrush(shade);
        const QRectF r = card.translated(0, C::kShadowOffset).adjusted(-i, -i + 1, i, i);
        painter.drawRoundedRect(r, C::kRadius + i, C::kRadius + i);
    }
}

namespace {

void paintChipFace(QPainter &painter, const QRectF &chip, const Palette &palette)
{
    const qreal r = chip.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.wellShade());
    painter.drawRoundedRect(chip, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.line(), 1));
    painter.drawRoundedRect(hairlineRect(chip), r - kHairlineInset, r - kHairlineInset);
}

// Lays chips out left to right from `at`, each as wide as its content.
class ChipRow
{
public:
    ChipRow(QPainter &painter, QPointF at, qreal maxWidth, const Palette &palette)
        : m_painter(painter), m_left(at.x()), m_x(at.x()), m_y(at.y()), m_right(at.x() + maxWidth), m_palette(palette)
    {
    }
    // A chip with a symbol and text; returns its content's left edge.
    void label(const QString &symbol, const QString &text, const QColor &color)
    {
        const QRectF chip = next(labelWidth(symbol, text, fonts().chip));
        paintLabel(m_painter, chip.left() + Chip::kInset, chip.center().y(), symbol, text, fonts().chip, color,
                   chip.width() - 2 * Chip::kInset);
    }
    QRectF next(qreal content)
    {
        const QRectF chip(m_x, m_y, std::min(content + 2 * Chip::kInset, m_right - m_x), Chip::kHeight);
        m_x += chip.width() + Chip::kSpacing;
        paintChipFace(m_painter, chip, m_palette);
        return chip;
    }
    void newRow()
    {
        m_x = m_left;
        m_y += Chip::kHeight + Chip::kSpacing;
    }

private:
    QPainter &m_painter;
    qreal m_left, m_x, m_y, m_right;
    const Palette &m_palette;
};

} // namespace

qreal chipsHeight(const RunChips &chips)
{
    const int rows = (chips.hasFirstRow() ? 1 : 0) + (chips.handoff ? 1 : 0);
    return rows * Chip::kHeight + (rows - 1) * Chip::kSpacing;
}

void paintChips(QPainter &painter, QPointF at, qreal maxWidth, const RunChips &chips, const Palette &palette)
{
    const Fonts &f = fonts();
    painter.save();
    painter.setClipRect(QRectF(at.x(), at.y(), maxWidth, chipsHeight(chips)));
    ChipRow row(painter, at, maxWidth, palette);
    if (chips.needsInput)
        row.label(QStringLiteral("exclamationmark.bubble"), QStringLiteral("Needs input"), palette.text());
    if (chips.changes) {
        const theme::TaskChangeCount count = theme::TaskChangeCount::of(*chips.changes);
        const QFontMetricsF m(f.chipNumbers);
        const QRectF chip = row.next(m.horizontalAdvance(count.files) + m.horizontalAdvance(count.added)
                                     + m.horizontalAdvance(count.deleted) + 2 * C::kLabelGap);
        qreal x = chip.left() + Chip::kInset;
        x = paintLabel(painter, x, chip.center().y(), {}, count.files, f.chipNumbers, palette.text()) + C::kLabelGap;
        x = paintLabel(painter, x, chip.center().y(), {}, count.added, f.chipNumbers, palette.done()) + C::kLabelGap;
        paintLabel(painter, x, chip.center().y(), {}, count.deleted, f.chipNumbers, palette.danger());
    }
    if (chips.previewReady)
        row.label(QStringLiteral("safari"), QStringLiteral("Preview ready"), palette.muted());
    if (chips.handoff) {
        if (chips.hasFirstRow())
            row.newRow();
        row.label(QStringLiteral("arrow.left.arrow.right"), chips.handoff->text, palette.muted());
    }
    painter.restore();
}

void paintGleam(QPainter &painter, QPointF leftCentre, const QString &text, const QFont &font, const QColor &color,
                double time)
{
    static const GleamSchedule schedule;
    const QFontMetricsF metrics(font);
    const QRectF box(leftCentre.x(), leftCentre.y() - metrics.height() / 2, metrics.horizontalAdvance(text),
                     metrics.height());
    const GleamBand band = GleamBand::at(box.width(), box.height(), schedule.progress(time));
    if (!band.draws)
        return;
    QLinearGradient gradient(box.left() + band.startX, box.top() + band.startY, box.left() + band.endX,
                             box.top() + band.endY);
    for (const GleamBand::Stop &stop : GleamBand::kFalloff) {
        QColor shade = color;
        shade.setAlphaF(static_cast<float>(stop.opacity));
        gradient.setColorAt(stop.at, shade);
    }
    painter.setFont(font);
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(box.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace quillmere::board::TaskCardParts
