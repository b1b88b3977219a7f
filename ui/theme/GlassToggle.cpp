#include "ui/theme/GlassToggle.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere::theme {

namespace {

constexpr int kTrackWidth = 31;
constexpr int kTrackHeight = 18;
constexpr int kKnob = 12;
constexpr int kSpacing = 9;
constexpr int kMinimumHeight = 26;
constexpr int kKnobInset = 3; // between the knob and the track's edge
constexpr qreal kDisabledOpacity = 0.46;

} // namespace

GlassToggle::GlassToggle(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setText(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GlassToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : kSpacing + metrics.horizontalAdvance(text());
    return {kTrackWidth + textWidth, qMax(kMinimumHeight, metrics.height())};
}

QSize GlassToggle::minimumSizeHint() const
{
    return sizeHint();
}

bool GlassToggle::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void GlassToggle::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);

    const QRectF track(0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const qreal radius = kTrackHeight / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? palette.accent() : palette.wellShade());
    painter.drawRoundedRect(track, radius, radius);
    if (!on) {
        painter.setPen(QPen(palette.line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(hairlineRect(track), radius - kHairlineInset, radius - kHairlineInset);
    }

    const qreal knobX = on ? track.right() - kKnobInset - kKnob : track.left() + kKnobInset;
    QColor knob = palette.onAccentShade();
    if (!on) {
        knob = palette.text();
        knob.setAlphaF(0.53f);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(knobX, track.top() + kKnobInset, kKnob, kKnob));
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(track, radius, radius);
        paintFocusRing(painter, ring, palette);
    }

    if (!text().isEmpty()) {
        painter.setPen(palette.text());
        painter.setFont(font());
        const QRect label = rect().adjusted(kTrackWidth + kSpacing, 0, 0, 0);
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
}

} // namespace quillmere::theme

#include "moc_GlassToggle.cpp"
