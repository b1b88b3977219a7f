#include "ui/theme/PopupLook.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QWidget>

namespace quillmere::theme {

namespace {

constexpr auto kRadiusProperty = "quillmerePopupRadius";
constexpr int kHighlightInsetX = 4;

// Sets the mask again whenever the popup's size changes.
class CornerMask : public QObject
{
public:
    using QObject::QObject;

    static void apply(QWidget *popup)
    {
        const qreal radius = popup->property(kRadiusProperty).toReal();
        QPainterPath path;
        path.addRoundedRect(QRectF(popup->rect()), radius, radius);
        popup->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            apply(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

void roundPopupCorners(QWidget *popup, qreal radius)
{
    const bool first = !popup->property(kRadiusProperty).isValid();
    popup->setProperty(kRadiusProperty, radius);
    popup->setAttribute(Qt::WA_TranslucentBackground, false);
    if (first)
        popup->installEventFilter(new CornerMask(popup));
    CornerMask::apply(popup);
}

bool drawMenuPanel(QStyle::PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget)
{
    if (element == QStyle::PE_FrameMenu)
        return true; // the panel draws the border
    if (element != QStyle::PE_PanelMenu)
        return false;
    const Palette palette = paletteOf(widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintSurface(*painter, QRectF(option->rect), kMenuRadius, palette.panelShade(), palette);
    painter->restore();
    return true;
}

void paintMenuHighlight(QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget)
{
    const bool hovered = (item.state & QStyle::State_Selected) && (item.state & QStyle::State_Enabled);
    if (!hovered || item.menuItemType == QStyleOptionMenuItem::Separator)
        return;
    const Palette palette = paletteOf(widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.hoverShade());
    painter->drawRoundedRect(QRectF(item.rect).adjusted(kHighlightInsetX, 1, -kHighlightInsetX, -1), 6, 6);
    painter->restore();
    item.state &= ~QStyle::State_Selected;
    item.palette.setColor(QPalette::Text, palette.text());
    item.palette.setColor(QPalette::ButtonText, palette.text());
    item.palette.setColor(QPalette::WindowText, palette.text());
}

} // namespace quillmere::theme
