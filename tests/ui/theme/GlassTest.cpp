#include "ui/theme/Glass.h"

#include "ui/theme/QuillmereStyle.h"

#include <QPushButton>

#include <gtest/gtest.h>

using quillmere::theme::GlassAction;
using quillmere::theme::GlassActionLook;
using quillmere::theme::Palette;
using quillmere::theme::QuillmereStyle;
using quillmere::theme::glassActionLook;
using quillmere::theme::glassActionOf;
using quillmere::theme::glassPrimary;
using quillmere::theme::glassShape;
using quillmere::theme::scrollThumbRect;

using pairwell::QuillmereTheme;

TEST(GlassActionLook, LooksByKindAndState)
{
    const Palette p{.theme = QuillmereTheme::paper};
    const GlassAction ordinary;
    const GlassAction prominent{
        .prominent = true, .height = 35, .cornerRadius = {}, .usesAccentOutline = false, .destructive = false};
    GlassAction outlined = prominent;
    outlined.usesAccentOutline = true;
    GlassAction destructive = prominent;
    destructive.destructive = true;

    const struct
    {
        const char *why;
        GlassAction action;
        bool enabled, pressed;
        QColor label;
        std::optional<QColor> fill;
        QColor outline;
        qreal opacity, padding;
    } cases[] = {
        {"ordinary", ordinary, true, false, p.text(), p.card(), p.line(), 1, 12},
        {"ordinary pressed", ordinary, true, true, p.text(), p.hoverShade(), p.line(), 0.8, 12},
        {"prominent", prominent, true, false, p.onAccentShade(), p.accent(), p.line(), 1, 15},
        {"accent outline", outlined, true, false, p.text(), p.card(), p.actionAccent(), 1, 15},
        {"accent outline disabled", outlined, false, false, p.muted(), std::nullopt, p.line(), 0.52, 15},
        {"destructive prominent", destructive, true, false, p.danger(), p.card(), p.line(), 1, 15},
        {"disabled ordinary", ordinary, false, true, p.muted(), std::nullopt, p.line(), 1, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const GlassActionLook look = glassActionLook(c.action, p, c.enabled, c.pressed);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.outline, c.outline);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
        EXPECT_DOUBLE_EQ(look.horizontalPadding, c.padding);
    }
}

TEST(GlassActionLook, ShapesAndButtonSettings)
{
    const QRectF rect(0, 0, 100, 30);
    EXPECT_EQ(glassShape(rect, 8), [&] {
        QPainterPath path;
        path.addRoundedRect(rect, 8, 8);
        return path;
    }());
    EXPECT_TRUE(glassShape(rect, std::nullopt).contains(QPointF(50, 1)));
    EXPECT_FALSE(glassShape(rect, std::nullopt).contains(QPointF(1, 1))); // capsule corner

    QPushButton button(QStringLiteral("Save"));
    EXPECT_EQ(glassActionOf(&button), GlassAction{});
    glassPrimary(&button, true);
    const GlassAction primary = glassActionOf(&button);
    EXPECT_TRUE(primary.prominent);
    EXPECT_EQ(primary.height, 35);
    EXPECT_EQ(primary.cornerRadius, std::nullopt);
    EXPECT_TRUE(primary.usesAccentOutline);

    QuillmereStyle style;
    button.setStyle(&style);
    EXPECT_EQ(button.sizeHint().height(), 35);
}

TEST(ScrollThumb, InsetCapsuleOrNothing)
{
    EXPECT_EQ(scrollThumbRect(QRectF(0, 0, 15, 100), Qt::Vertical), QRectF(3, 1, 9, 98));
    EXPECT_EQ(scrollThumbRect(QRectF(0, 0, 100, 15), Qt::Horizontal), QRectF(1, 3, 98, 9));
    EXPECT_EQ(scrollThumbRect(QRectF(0, 0, 2, 100), Qt::Vertical), std::nullopt);
}
