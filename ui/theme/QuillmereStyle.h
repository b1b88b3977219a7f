#pragma once

#include <QProxyStyle>

#include <optional>

namespace quillmere::theme {

// The app's style: Fusion with the palette's colours, push buttons drawn in
// the glass action look (see Glass.h) and the scroll bars of themed scroll
// views drawn as capsule thumbs over the view's track colour. Menus and
// tooltips are rounded panels in the theme (PopupLook.h); alerts take the
// theme of the window they are over, and no dialog's button shows a stock
// symbol. Busy bars are a
// stretch of the accent sweeping along a groove in the theme's well, and
// rest where the window asks for reduced motion (Motion.h). Install once:
// QApplication::setStyle(new QuillmereStyle).
class QuillmereStyle : public QProxyStyle
{
    Q_OBJECT

public:
    QuillmereStyle();

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The thumb drawn for a scroll bar's knob rectangle: inset 3 across and 1
// along the bar; none when nothing is left.
std::optional<QRectF> scrollThumbRect(const QRectF &knob, Qt::Orientation orientation);

} // namespace quillmere::theme
