// The search backdrop, the filter pills and the trailing-icon label.
#include "ui/theme/FilterPill.h"
#include "ui/theme/SearchSurface.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/TrailingIconLabel.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::theme {
namespace {

using pairwell::QuillmereTheme;

QColor alpha(QColor c, float a)
{
    c.setAlphaF(a);
    return c;
}

TEST(FilterPillStyle, FillTextAndBorderBySelectionAndPress)
{
    const struct
    {
        QuillmereTheme theme;
        QRgb selected, pressed;
    } themes[] = {{QuillmereTheme::paper, 0xFFE7CDBB, 0xFFE4DACD},
                  {QuillmereTheme::graphite, 0xFF303139, 0xFF24252B},
                  {QuillmereTheme::light, 0xFFDDE1E7, 0xFFE4E7EC}};
    for (const auto &t : themes) {
        const Palette p{.theme = t.theme};
        const struct
        {
            const char *why;
            bool selected, pressed;
            FilterPillLook look;
        } cases[] = {
            {"unselected at rest: no fill, the faint border", false, false,
             {.text = p.muted(), .fill = std::nullopt, .border = alpha(p.muted(), 0.35f)}},
            {"unselected held down: the pressed shade", false, true,
             {.text = p.muted(), .fill = QColor(t.pressed), .border = alpha(p.muted(), 0.35f)}},
            {"selected", true, false,
             {.text = p.text(), .fill = QColor(t.selected), .border = alpha(p.muted(), 0.6f)}},
            {"selected and pressed looks selected", true, true,
             {.text = p.text(), .fill = QColor(t.selected), .border = alpha(p.muted(), 0.6f)}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.why);
            EXPECT_EQ(FilterPillStyle{.selected = c.selected}.look(p, c.pressed), c.look);
        }
    }
}

TEST(FilterPill, KeepsItsHeightGrowsWithItsTitleAndTakesClicksInItsPadding)
{
    FilterPill shortPill(QStringLiteral("All"));
    FilterPill longPill(QStringLiteral("Video and motion, and a much longer title"));
    EXPECT_EQ(shortPill.sizeHint().height(), 28);
    EXPECT_EQ(longPill.sizeHint().height(), 28);
    EXPECT_GT(longPill.sizeHint().width(), shortPill.sizeHint().width() + 100);

    longPill.resize(longPill.sizeHint());
    longPill.show();
    int clicks = 0;
    QObject::connect(&longPill, &FilterPill::clicked, [&] { ++clicks; });
    // Inside the left padding, on the middle line: before the title begins.
    QTest::mouseClick(&longPill, Qt::LeftButton, {}, QPoint(8, 14));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(longPill.isChecked());
}

TEST(TrailingIconLabel, PutsTheIconAfterTheTitleSmallerThanTheText)
{
    TrailingIconLabel label(QStringLiteral("github.com/owner/repo"), QStringLiteral("arrow.up.right"));
    label.setFont(codeFont(TextStyle::callout));
    label.resize(label.sizeHint());
    const QRectF bounds(label.rect());
    const QRectF title = label.titleRect(bounds);
    const QRectF icon = label.iconRect(bounds);
    EXPECT_DOUBLE_EQ(icon.left(), title.right() + 4);
    EXPECT_LT(icon.height(), QFontMetricsF(label.font()).height());
    EXPECT_LE(icon.right(), bounds.right() + 0.5);
}

TEST(GlassSearchSurface, HoldsAFixedRowOnTheCardWithALineBorder)
{
    QWidget frame;
    auto *row = new QWidget(&frame);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(13, 0, 13, 0);
    layout->addWidget(new QLineEdit(row));
    row->setFixedSize(210, 30);
    GlassSearchSurface *surface = glassSearchSurface(row);
    EXPECT_EQ(surface->row(), row);
    EXPECT_EQ(row->parentWidget(), surface);
    surface->adjustSize();
    EXPECT_EQ(surface->size(), QSize(210, 30));

    const Palette p{.theme = QuillmereTheme::paper};
    QImage image(210, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGlassSearchSurface(painter, QRectF(0, 0, 210, 30), p);
    painter.end();
    EXPECT_EQ(image.pixelColor(105, 15).rgb(), p.card().rgb());
    EXPECT_EQ(image.pixelColor(105, 0).rgb(), p.line().rgb());
    // Rounded: the corner pixel stays clear.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace quillmere::theme
