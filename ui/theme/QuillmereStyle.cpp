#include "ui/theme/QuillmereStyle.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PopupLook.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"

#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariantAnimation>

namespace quillmere::theme {

namespace {

struct ButtonMetrics
{
    static constexpr TextStyle kStyle = TextStyle::callout;
    static constexpr int kIconGap = 6;            // between a button's symbol and its label
    static constexpr qreal kInnerRingInset = 3.5; // a focus ring inside an accent face
    static constexpr qreal kFlatRingRadius = 6;
};

constexpr int kToolTipPadding = 5;

struct ScrollBarMetrics
{
    static constexpr qreal kThumbInsetAcross = 3;
    static constexpr qreal kThumbInsetAlong = 1;
};

const QFont &buttonFont()
{
    static const QFont font = textFont(ButtonMetrics::kStyle, QFont::DemiBold);
    return font;
}

// A chip (a checkable button) reads regular until it is the chosen one.
const QFont &labelFont(const QStyleOptionButton &option, const QWidget *widget)
{
    static const QFont regular = textFont(ButtonMetrics::kStyle);
    const auto *button = qobject_cast<const QPushButton *>(widget);
    const bool idleChip = button && button->isCheckable() && !(option.state & QStyle::State_On);
    return idleChip ? regular : buttonFont();
}

// A flat push button is a plain button: it keeps Fusion's look.
bool isGlassButton(const QWidget *widget)
{
    const auto *button = qobject_cast<const QPushButton *>(widget);
    return button && !button->isFlat();
}

// The theme's ring along the button's edge, so that Space presses the button
// the user sees. On a face filled with the accent, which may be the ring's
// own colour, it runs inside the edge in the colour of the label instead.
void paintButtonFocus(const QRect &rect, const GlassAction &action, const GlassActionLook &look, const Palette &palette,
                      QPainter *painter)
{
    const bool accentFace = look.fill && *look.fill == palette.accent();
    const qreal inset = accentFace ? ButtonMetrics::kInnerRingInset : kFocusRingWidth / 2;
    const std::optional<qreal> radius =
        action.cornerRadius ? std::optional(qMax<qreal>(0, *action.cornerRadius - inset)) : std::nullopt;
    const QPainterPath ring = glassShape(QRectF(rect).adjusted(inset, inset, -inset, -inset), radius);
    if (!accentFace) {
        paintFocusRing(*painter, ring, palette);
        return;
    }
    painter->save();
    painter->setOpacity(1.0);
    painter->setPen(QPen(look.label, kFocusRingWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(ring);
    painter->restore();
}

void drawGlassButton(const QStyleOptionButton &option, QPainter *painter, const QWidget *widget)
{
    const Palette palette = paletteOf(widget);
    const GlassAction action = glassActionOf(widget);
    const bool enabled = option.state & QStyle::State_Enabled;
    const bool pressed = option.state & QStyle::State_Sunken;
    const bool selected = enabled && (option.state & QStyle::State_On);
    GlassActionLook look = glassActionLook(action, palette, enabled, pressed, selected);
    if (selected)
        applyChosenTab(look, widget, palette);
    look.horizontalPadding = glassPaddingOf(widget).value_or(look.horizontalPadding);
    const QFont &font = labelFont(option, widget);

    painter->save();
    painter->setOpacity(look.opacity);
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = glassShape(hairlineRect(QRectF(option.rect)), action.cornerRadius);
    if (look.fill)
        painter->fillPath(shape, *look.fill);
    painter->setPen(QPen(look.outline, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);
    if (option.state & QStyle::State_HasFocus)
        paintButtonFocus(option.rect, action, look, palette, painter);

    const int textWidth = option.text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(option.text);
    // A button that its row holds narrower than its natural width gives up
    // padding before a letter of its label.
    const int padding = option.icon.isNull()
                            ? qBound(0, (option.rect.width() - textWidth) / 2, qRound(look.horizontalPadding))
                            : qRound(look.horizontalPadding);
    QRect content = option.rect.adjusted(padding, 0, -padding, 0);
    if (!option.icon.isNull()) {
        const QSize iconSize = option.iconSize;
        const int total = iconSize.width() + (textWidth ? ButtonMetrics::kIconGap + textWidth : 0);
        const int left = content.center().x() - total / 2 + 1;
        const QRect iconRect(left, content.center().y() - iconSize.height() / 2, iconSize.width(), iconSize.height());
        option.icon.paint(painter, iconRect);
        content.setLeft(iconRect.right() + 1 + ButtonMetrics::kIconGap);
        content.setWidth(textWidth);
    }
    painter->setFont(font);
    painter->setPen(look.label);
    painter->drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, option.text);
    painter->restore();
}

struct BusyBarMetrics
{
    static constexpr int kSweepMs = 1400;     // one pass of the accent along the groove
    static constexpr qreal kSweepShare = 0.3; // of the groove's length
    static constexpr float kRestingAlpha = 0.35f;
};

constexpr const char *kSweepName = "quillmereBusySweep";

bool isBusyBar(const QStyleOption *option)
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    return bar && bar->minimum == 0 && bar->maximum == 0;
}

QRectF busyBarShape(const QStyleOption &option)
{
    return QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

// The groove of every bar, in the theme's well: the base style draws it in
// its own fixed light colours, a white strip in a dark theme.
void drawBarGroove(const QStyleOption &option, QPainter *painter, const QWidget *widget)
{
    const Palette palette = paletteOf(widget);
    const QRectF shape = busyBarShape(option);
    const qreal radius = qMin<qreal>(3, shape.height() / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.line(), 1));
    painter->setBrush(palette.wellShade());
    painter->drawRoundedRect(shape, radius, radius);
    painter->restore();
}

// The clock of a moving busy bar: a loop from 0 to 1 that repaints the bar,
// kept on the bar so that it goes with it.
qreal sweepPosition(const QWidget *widget)
{
    auto *bar = const_cast<QWidget *>(widget);
    auto *sweep = bar->findChild<QVariantAnimation *>(QLatin1String(kSweepName), Qt::FindDirectChildrenOnly);
    if (!sweep) {
        sweep = new QVariantAnimation(bar);
        sweep->setObjectName(QLatin1String(kSweepName));
        sweep->setStartValue(0.0);
        sweep->setEndValue(1.0);
        sweep->setDuration(BusyBarMetrics::kSweepMs);
        sweep->setLoopCount(-1);
        QObject::connect(sweep, &QVariantAnimation::valueChanged, bar, qOverload<>(&QWidget::update));
        sweep->start();
    }
    return sweep->currentValue().toReal();
}

void stopSweep(QObject *bar)
{
    delete bar->findChild<QVariantAnimation *>(QLatin1String(kSweepName), Qt::FindDirectChildrenOnly);
}

// A stretch of the accent sweeping along the groove and round again; at
// rest (reduced motion) the groove filled evenly with a veil of the accent
// instead. A bar that was moving before the wish came stops.
void drawBusyBar(const QStyleOption &option, QPainter *painter, const QWidget *widget)
{
    const QRectF groove = busyBarShape(option);
    const qreal radius = qMin<qreal>(3, groove.height() / 2);
    // The action accent, as the focus ring: Graphite's plain accent is a light
    // grey that reads as a white strip on the dark well.
    QColor fill = paletteOf(widget).actionAccent();
    QRectF stretch = groove;
    if (reducesMotion(widget)) {
        stopSweep(const_cast<QWidget *>(widget));
        fill.setAlphaF(BusyBarMetrics::kRestingAlpha);
    } else {
        stretch.setLeft(groove.left() + sweepPosition(widget) * groove.width());
        stretch.setWidth(groove.width() * BusyBarMetrics::kSweepShare);
    }
    QPainterPath clip;
    clip.addRoundedRect(groove, radius, radius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(stretch, radius, radius);
    // What runs past the end comes in again at the start, so that some of
    // the accent always shows.
    painter->drawRoundedRect(stretch.translated(-groove.width(), 0), radius, radius);
    painter->restore();
}

bool isThemedScrollBar(const QWidget *widget)
{
    return widget && widget->property(ThemedScrollView::kThemedProperty).toBool();
}

QRect themedSliderRect(const QStyleOptionSlider &bar, int minimumLength)
{
    const bool vertical = bar.orientation == Qt::Vertical;
    const int length = vertical ? bar.rect.height() : bar.rect.width();
    const int range = bar.maximum - bar.minimum;
    int slider = length;
    if (range > 0)
        slider = qBound(qMin(minimumLength, length),
                        int(qint64(length) * bar.pageStep / (qint64(range) + bar.pageStep)), length);
    const int position =
        QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - slider, bar.upsideDown);
    return vertical ? QRect(bar.rect.left(), bar.rect.top() + position, bar.rect.width(), slider)
                    : QRect(bar.rect.left() + position, bar.rect.top(), slider, bar.rect.height());
}

bool isToolTip(const QWidget *widget)
{
    return widget && widget->inherits("QTipLabel");
}

// Whether the widget, or a widget it belongs to across windows, has a theme.
bool underATheme(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (hasAppliedPalette(w))
            return true;
    return false;
}

// Menus and tooltips are rounded windows of their own. A tooltip takes the
// theme of the window it is shown over: the toolkit gives it one palette for
// every window.
void polishPopup(QWidget *widget)
{
    if (qobject_cast<QMenu *>(widget)) {
        roundPopupCorners(widget, kMenuRadius);
    } else if (isToolTip(widget)) {
        roundPopupCorners(widget, kToolTipRadius);
        if (underATheme(widget))
            widget->setPalette(paletteOf(widget).qpalette());
    }
}

// An alert is a window of its own, which takes none of its parent's palette:
// it takes the theme of the window it is over (or the one it was given).
void polishAlert(QWidget *widget)
{
    if (qobject_cast<QMessageBox *>(widget) && !hasAppliedPalette(widget) && underATheme(widget))
        applyPalette(widget, paletteOf(widget));
}

} // namespace

std::optional<QRectF> scrollThumbRect(const QRectF &knob, Qt::Orientation orientation)
{
    constexpr qreal across = ScrollBarMetrics::kThumbInsetAcross;
    constexpr qreal along = ScrollBarMetrics::kThumbInsetAlong;
    const QRectF inset = orientation == Qt::Vertical ? knob.adjusted(across, along, -across, -along)
                                                     : knob.adjusted(along, across, -along, -across);
    if (inset.width() <= 0 || inset.height() <= 0)
        return std::nullopt;
    return inset;
}

QuillmereStyle::QuillmereStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void QuillmereStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (isGlassButton(widget))
        widget->setAttribute(Qt::WA_Hover);
    // A busy bar draws again when the wish for reduced motion changes.
    if (qobject_cast<QProgressBar *>(widget))
        widget->installEventFilter(this);
    polishPopup(widget);
    polishAlert(widget);
}

void QuillmereStyle::unpolish(QWidget *widget)
{
    if (qobject_cast<QProgressBar *>(widget))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool QuillmereStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == motionChangeEvent())
        if (auto *bar = qobject_cast<QProgressBar *>(watched))
            bar->update();
    // A hidden busy bar needs no clock: the next paint starts it again.
    if (event->type() == QEvent::Hide && qobject_cast<QProgressBar *>(watched))
        stopSweep(watched);
    return QProxyStyle::eventFilter(watched, event);
}

void QuillmereStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_PushButton && isGlassButton(widget))
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            drawGlassButton(*button, painter, widget);
            return;
        }
    if (element == CE_MenuItem)
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            QStyleOptionMenuItem plain = *item;
            paintMenuHighlight(plain, painter, widget);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
    // A flat (link-like) button keeps Fusion's look but the theme's ring,
    // which shows whenever it has the focus, not only after Tab.
    if (element == CE_PushButton && widget && (option->state & State_HasFocus))
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QStyleOptionButton plain = *button;
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &plain, painter, widget);
            const qreal inset = kFocusRingWidth / 2;
            paintFocusRing(
                *painter,
                glassShape(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), ButtonMetrics::kFlatRingRadius),
                paletteOf(widget));
            return;
        }
    if (element == CE_ProgressBarGroove && widget) {
        drawBarGroove(*option, painter, widget);
        return;
    }
    if (element == CE_ProgressBarContents && widget) {
        if (isBusyBar(option)) {
            drawBusyBar(*option, painter, widget);
            return;
        }
        stopSweep(const_cast<QWidget *>(widget));
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void QuillmereStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (drawMenuPanel(element, option, painter, widget))
        return;
    // The tooltip's panel as the menus': rounded, its border following the
    // rounded corners the window is cut to.
    // The tooltip's colours are those of its palette: the theme of the
    // window it shows over, or the one every tooltip was given.
    if (element == PE_PanelTipLabel) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF edge = hairlineRect(QRectF(option->rect));
        const qreal radius = kToolTipRadius - kHairlineInset;
        painter->setPen(QPen(option->palette.color(QPalette::Mid), 1));
        painter->setBrush(option->palette.color(QPalette::ToolTipBase));
        painter->drawRoundedRect(edge, radius, radius);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int QuillmereStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                              QStyleHintReturn *returnData) const
{
    // The app's buttons are words: no stock symbols on a dialog's buttons.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int QuillmereStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Room inside the tooltip's rounded corners.
    if (metric == PM_ToolTipLabelFrameWidth)
        return kToolTipPadding;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize QuillmereStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    if (type == CT_PushButton && isGlassButton(widget))
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const GlassAction action = glassActionOf(widget);
            GlassActionLook look = glassActionLook(action, paletteOf(widget), true, false);
            look.horizontalPadding = glassPaddingOf(widget).value_or(look.horizontalPadding);
            const QFontMetrics metrics(buttonFont());
            int width = metrics.horizontalAdvance(button->text);
            if (!button->icon.isNull())
                width += button->iconSize.width() + (button->text.isEmpty() ? 0 : ButtonMetrics::kIconGap);
            width += 2 * qRound(look.horizontalPadding);
            const int height = qMax(qRound(action.height), metrics.height());
            return QSize(qMax(width, height), height);
        }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void QuillmereStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                        const QWidget *widget) const
{
    if (control == CC_ScrollBar && isThemedScrollBar(widget))
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const auto *scrollBar = static_cast<const QScrollBar *>(widget);
            // Fusion's bars are never overlay bars, so the slot is always drawn.
            painter->fillRect(bar->rect, ThemedScrollView::trackColorOf(scrollBar));
            if (!(bar->state & State_Enabled))
                return;
            const QRect knob = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
            if (const auto thumb = scrollThumbRect(knob, bar->orientation)) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(paletteOf(widget).scrollThumbShade());
                const qreal radius = qMin(thumb->width(), thumb->height()) / 2;
                painter->drawRoundedRect(*thumb, radius, radius);
                painter->restore();
            }
            return;
        }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect QuillmereStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                     const QWidget *widget) const
{
    if (control == CC_ScrollBar && isThemedScrollBar(widget))
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            // No arrow buttons: the whole bar is the slot.
            const QRect slider = themedSliderRect(*bar, pixelMetric(PM_ScrollBarSliderMin, bar, widget));
            const bool vertical = bar->orientation == Qt::Vertical;
            switch (sub) {
            case SC_ScrollBarSubLine:
            case SC_ScrollBarAddLine:
                return {};
            case SC_ScrollBarGroove:
                return bar->rect;
            case SC_ScrollBarSlider:
                return slider;
            case SC_ScrollBarSubPage:
                return vertical ? QRect(bar->rect.topLeft(), QPoint(bar->rect.right(), slider.top() - 1))
                                : QRect(bar->rect.topLeft(), QPoint(slider.left() - 1, bar->rect.bottom()));
            case SC_ScrollBarAddPage:
                return vertical ? QRect(QPoint(bar->rect.left(), slider.bottom() + 1), bar->rect.bottomRight())
                                : QRect(QPoint(slider.right() + 1, bar->rect.top()), bar->rect.bottomRight());
            default:
                break;
            }
        }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

} // namespace quillmere::theme

#include "moc_QuillmereStyle.cpp"
