#pragma once

#include "ui/theme/Palette.h"

#include <QPainterPath>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QPainter;

namespace quillmere::theme {

// The look of a button under the app's style. Every QPushButton gets the
// default (ordinary, 30 high, capsule); setGlassAction and glassPrimary
// change it per button.
struct GlassAction
{
    bool prominent = false;
    qreal height = 30;
    std::optional<qreal> cornerRadius; // none: a capsule
    bool usesAccentOutline = false;
    bool destructive = false;

    friend bool operator==(const GlassAction &, const GlassAction &) = default;
};

// What a button draws in one state.
struct GlassActionLook
{
    QColor label;
    std::optional<QColor> fill; // none: no face
    QColor outline;
    qreal opacity = 1;
    qreal horizontalPadding = 12;
};

// A selected button (a checked chip or tab, prominent or not) is the chosen
// choice rather than a held press: the selection fill with the text colour,
// outlined in the action accent on graphite.
GlassActionLook glassActionLook(const GlassAction &action, const Palette &palette, bool enabled, bool pressed,
                                bool selected = false);

void setGlassAction(QAbstractButton *button, const GlassAction &action);
GlassAction glassActionOf(const QWidget *button);
// A button's own padding left and right of its label, in place of its
// look's; none: the look's.
void setGlassPadding(QAbstractButton *button, qreal horizontalPadding);
std::optional<qreal> glassPaddingOf(const QWidget *button);
// A tab of a row of glass tabs (the agent activity's phases): the chosen
// one is filled with the hover shade and outlined in the action accent in
// every theme, where other selected buttons take the accent only on graphite.
void setGlassTab(QAbstractButton *button);
// The look of a chosen tab, from the look of a selected button.
void applyChosenTab(GlassActionLook &look, const QWidget *button, const Palette &palette);
// The prominent look of primary actions: 35 high, capsule.
void glassPrimary(QAbstractButton *button, bool usesAccentOutline = false);

// A capsule (no radius) or a rounded rectangle.
QPainterPath glassShape(const QRectF &rect, std::optional<qreal> cornerRadius);

// Where a 1-pixel line is stroked so that it lands crisply inside rect: half a
// pixel in from each edge.
constexpr qreal kHairlineInset = 0.5;
inline QRectF hairlineRect(const QRectF &rect)
{
    return rect.adjusted(kHairlineInset, kHairlineInset, -kHairlineInset, -kHairlineInset);
}

// The rounded card behind grouped content: fill (card when none) with a
// 1-pixel line border inside its edge.
void paintSurface(QPainter &painter, const QRectF &rect, qreal radius, const std::optional<QColor> &fill,
                  const Palette &palette);
// The face of a control: a flat fill in the shape with a 1-pixel line outline.
void paintGlassControl(QPainter &painter, const QPainterPath &shape, const QColor &fill, const Palette &palette);
// The ring a painted control draws along its shape while it has the keyboard
// focus, as Qt's own controls do.
inline constexpr qreal kFocusRingWidth = 2;
void paintFocusRing(QPainter &painter, const QPainterPath &shape, const Palette &palette);
// The same ring along `surface` (a capsule without `cornerRadius`) while
// `field` has the focus: for text fields that draw no frame of their own
// and sit on a surface their parent paints. The ring lies on top, in the
// surface's edge, where the field's padding keeps it clear of the text.
void ringWhileFocused(QWidget *surface, QWidget *field, std::optional<qreal> cornerRadius);

// A container that draws a surface behind its children.
class SurfaceFrame : public QWidget
{
    Q_OBJECT

public:
    explicit SurfaceFrame(qreal radius, QWidget *parent = nullptr);

    void setFill(const std::optional<QColor> &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    std::optional<QColor> m_fill;
};

} // namespace quillmere::theme
