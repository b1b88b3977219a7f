#include "ui/theme/Glass.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

namespace quillmere::theme {

namespace {

constexpr auto kProminent = "glassProminent";
constexpr auto kHeight = "glassHeight";
constexpr auto kCornerRadius = "glassCornerRadius";
constexpr auto kAccentOutline = "glassAccentOutline";
constexpr auto kDestructive = "glassDestructive";
constexpr auto kHorizontalPadding = "glassHorizontalPadding";
constexpr auto kTab = "glassTab";

struct GlassMetrics
{
    static constexpr qreal kPadding = 12;
    static constexpr qreal kProminentPadding = 15;
    static constexpr qreal kPrimaryHeight = 35;
    static constexpr qreal kPressedOpacity = 0.8;
    static constexpr qreal kDisabledOutlinedOpacity = 0.52;
    static constexpr qreal kSelectedOutlineOpacity = 0.62;
};

} // namespace

GlassActionLook glassActionLook(const GlassAction &action, const Palette &palette, bool enabled, bool pressed,
                                bool selected)
{
    const bool accent = action.prominent && !action.destructive;
    GlassActionLook look;
    look.horizontalPadding = action.prominent ? GlassMetrics::kProminentPadding : GlassMetrics::kPadding;
    if (!enabled) {
        look.label = palette.muted();
        look.outline = palette.line();
        look.opacity = action.usesAccentOutline ? GlassMetrics::kDisabledOutlinedOpacity : 1.0;
        return look;
    }
    look.opacity = pressed ? GlassMetrics::kPressedOpacity : 1.0;
    const QColor ordinaryFill = pressed ? palette.hoverShade() : palette.card();
    if (accent && action.usesAccentOutline) {
        look.label = palette.text();
        look.fill = palette.card();
        look.outline = palette.actionAccent();
    } else if (accent) {
        look.label = palette.onAccentShade();
        look.fill = palette.accent();
        look.outline = palette.line();
    } else {
        look.label = action.destructive ? palette.danger() : palette.text();
        look.fill = ordinaryFill;
        look.outline = palette.line();
    }
    if (selected) {
        // The label follows the fill: a prominent tab's label is drawn for
        // the accent, and would vanish on the light selection shade.
        look.fill = palette.selectionShade();
        look.label = palette.text();
        if (palette.isDark()) {
            look.outline = palette.actionAccent();
            look.outline.setAlphaF(static_cast<float>(GlassMetrics::kSelectedOutlineOpacity));
        }
    }
    return look;
}

void setGlassAction(QAbstractButton *button, const GlassAction &action)
{
    button->setProperty(kProminent, action.prominent);
    button->setProperty(kHeight, action.height);
    button->setProperty(kCornerRadius, action.cornerRadius ? QVariant(*action.cornerRadius) : QVariant());
    button->setProperty(kAccentOutline, action.usesAccentOutline);
    button->setProperty(kDestructive, action.destructive);
    button->updateGeometry();
    button->update();
}

GlassAction glassActionOf(const QWidget *button)
{
    GlassAction action;
    if (!button)
        return action;
    action.prominent = button->property(kProminent).toBool();
    if (const QVariant height = button->property(kHeight); height.isValid())
        action.height = height.toReal();
    if (const QVariant radius = button->property(kCornerRadius); radius.isValid())
        action.cornerRadius = radius.toReal();
    action.usesAccentOutline = button->property(kAccentOutline).toBool();
    action.destructive = button->property(kDestructive).toBool();
    return action;
}

void setGlassPadding(QAbstractButton *button, qreal horizontalPadding)
{
    button->setProperty(kHorizontalPadding, horizontalPadding);
    button->updateGeometry();
    button->update();
}

std::optional<qreal> glassPaddingOf(const QWidget *button)
{
    if (!button)
        return std::nullopt;
    if (const QVariant padding = button->property(kHorizontalPadding); padding.isValid())
        return padding.toReal();
    return std::nullopt;
}

void setGlassTab(QAbstractButton *button)
{
    button->setProperty(kTab, true);
    button->update();
}

void applyChosenTab(GlassActionLook &look, const QWidget *button, const Palette &palette)
{
    if (!button || !button->property(kTab).toBool())
        return;
    look.fill = palette.hoverShade();
    look.label = palette.text();
    look.outline = palette.actionAccent();
}

void glassPrimary(QAbstractButton *button, bool usesAccentOutline)
{
    GlassAction action = glassActionOf(button);
    action.prominent = true;
    action.height = GlassMetrics::kPrimaryHeight;
    action.cornerRadius.reset();
    action.usesAccentOutline = usesAccentOutline;
    setGlassAction(button, action);
}

QPainterPath glassShape(const QRectF &rect, std::optional<qreal> cornerRadius)
{
    const qreal radius = cornerRadius ? *cornerRadius : qMin(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintSurface(QPainter &painter, const QRectF &rect, qreal radius, const std::optional<QColor> &fill,
                  const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill.value_or(palette.card()));
    // Stroked inside the edge: half a pixel in keeps the 1-pixel line crisp.
    const QRectF inner = hairlineRect(rect);
    QPainterPath border;
    border.addRoundedRect(inner, qMax<qreal>(0, radius - kHairlineInset), qMax<qreal>(0, radius - kHairlineInset));
    painter.setPen(QPen(palette.line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

void paintGlassControl(QPainter &painter, const QPainterPath &shape, const QColor &fill, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(palette.line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

void paintFocusRing(QPainter &painter, const QPainterPath &shape, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    painter.setPen(QPen(palette.actionAccent(), kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

namespace {

// Drawn over its surface, never in the way of a click, shown only while
// its field has the focus.
class FocusRingOverlay : public QWidget
{
public:
    FocusRingOverlay(QWidget *surface, QWidget *field, std::optional<qreal> radius)
        : QWidget(surface), m_field(field), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        surface->installEventFilter(this);
        field->installEventFilter(this);
        setGeometry(surface->rect());
        setVisible(field->hasFocus());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            setVisible(m_field->hasFocus());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const qreal inset = kFocusRingWidth / 2;
        const std::optional<qreal> radius = m_radius ? std::optional(qMax<qreal>(0, *m_radius - inset)) : std::nullopt;
        paintFocusRing(painter, glassShape(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius),
                       paletteOf(this));
    }

private:
    QWidget *m_field;
    std::optional<qreal> m_radius;
};

} // namespace

void ringWhileFocused(QWidget *surface, QWidget *field, std::optional<qreal> cornerRadius)
{
    new FocusRingOverlay(surface, field, cornerRadius);
}

SurfaceFrame::SurfaceFrame(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void SurfaceFrame::setFill(const std::optional<QColor> &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void SurfaceFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSurface(painter, rect(), m_radius, m_fill, paletteOf(this));
}

} // namespace quillmere::theme

#include "moc_Glass.cpp"
