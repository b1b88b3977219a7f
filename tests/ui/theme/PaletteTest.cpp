#include "ui/theme/Palette.h"

#include <QDialog>
#include <QFontInfo>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using quillmere::theme::applyPalette;
using quillmere::theme::Palette;
using quillmere::theme::paletteOf;
using quillmere::theme::resolvePalette;
using quillmere::theme::TextStyle;

using pairwell::ColorScheme;
using pairwell::QuillmereTheme;

TEST(Palette, ShadesPerTheme)
{
    const struct
    {
        const char *name;
        QColor (Palette::*shade)() const;
        QRgb paper, graphite, light;
    } shades[] = {
        {"panel", &Palette::panelShade, 0xFAF7F1, 0x191A1E, 0xFFFFFF},
        {"well", &Palette::wellShade, 0xECE6DC, 0x18191D, 0xF0F2F5},
        {"selection", &Palette::selectionShade, 0xE7CDBB, 0x303139, 0xDDE1E7},
        {"hover", &Palette::hoverShade, 0xE4DACD, 0x24252B, 0xE4E7EC},
        {"sidebar", &Palette::sidebarShade, 0xEAE3D9, 0x101114, 0xEEF0F3},
        {"onAccent", &Palette::onAccentShade, 0xFFFDF9, 0x1E1F25, 0xFFFFFF},
        {"scrollThumb", &Palette::scrollThumbShade, 0x927969, 0x767985, 0x76818F},
        {"progressToDo", &Palette::progressToDoShade, 0xCFC6B8, 0x4A4C55, 0xD3D7DE},
        {"progressSent", &Palette::progressSentShade, 0xC99B45, 0xC9A45C, 0xC79A3B},
        {"progressActive", &Palette::progressActiveShade, 0xB9603A, 0x8EA4DC, 0x4F6FAE},
    };
    for (const auto &s : shades) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ((Palette{.theme = QuillmereTheme::paper}.*s.shade)(), QColor(s.paper));
        EXPECT_EQ((Palette{.theme = QuillmereTheme::graphite}.*s.shade)(), QColor(s.graphite));
        EXPECT_EQ((Palette{.theme = QuillmereTheme::light}.*s.shade)(), QColor(s.light));
        // A palette that somehow holds `system` draws as light.
        EXPECT_EQ((Palette{.theme = QuillmereTheme::system}.*s.shade)(), QColor(s.light));
    }
    EXPECT_EQ(Palette{.theme = QuillmereTheme::system}.canvas(), QColor(0xFAFBFC));
}

TEST(Palette, DisplayFontIsSerifOnlyInPaper)
{
    for (const QuillmereTheme theme : pairwell::kAllQuillmereThemes) {
        const QFont font = Palette{.theme = theme}.display(TextStyle::pageTitle, QFont::DemiBold);
        EXPECT_EQ(font.pixelSize(), 35);
        EXPECT_EQ(font.weight(), QFont::DemiBold);
        EXPECT_EQ(font.styleHint() == QFont::Serif, theme == QuillmereTheme::paper) << pairwell::json::textOf(theme);
    }
    const QFontInfo paper(Palette{.theme = QuillmereTheme::paper}.display(TextStyle::pageTitle, QFont::DemiBold));
    const QFontInfo graphite(Palette{.theme = QuillmereTheme::graphite}.display(TextStyle::pageTitle, QFont::DemiBold));
    EXPECT_NE(paper.family(), graphite.family());
}

TEST(Palette, ResolvesTheWindowPalette)
{
    EXPECT_EQ(resolvePalette(QuillmereTheme::paper, ColorScheme::dark).theme, QuillmereTheme::paper);
    EXPECT_EQ(resolvePalette(QuillmereTheme::system, ColorScheme::dark).theme, QuillmereTheme::graphite);
    EXPECT_EQ(resolvePalette(std::nullopt, ColorScheme::light).theme, QuillmereTheme::light);
    EXPECT_EQ(resolvePalette(std::nullopt, ColorScheme::dark).theme, QuillmereTheme::graphite);
}

TEST(Palette, ReachesChildrenAndPresentedWindows)
{
    QWidget outside;
    EXPECT_EQ(paletteOf(&outside).theme, QuillmereTheme::light);

    QWidget window;
    auto *child = new QWidget(&window);
    auto *sheet = new QDialog(&window);
    applyPalette(&window, Palette{.theme = QuillmereTheme::graphite});
    EXPECT_EQ(paletteOf(child).theme, QuillmereTheme::graphite);
    EXPECT_EQ(paletteOf(sheet).theme, QuillmereTheme::graphite);
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor(0x141518));
    EXPECT_EQ(child->palette().color(QPalette::Disabled, QPalette::Text), QColor(0xA8AAB0));

    // A presenter can give what it presents a palette of its own.
    applyPalette(sheet, Palette{.theme = QuillmereTheme::paper});
    EXPECT_EQ(paletteOf(sheet).theme, QuillmereTheme::paper);
    EXPECT_EQ(paletteOf(child).theme, QuillmereTheme::graphite);
}
