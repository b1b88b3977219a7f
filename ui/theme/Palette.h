#pragma once

#include "pairwell/theme/QuillmereColors.h"
#include "ui/theme/TextStyle.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

class QWidget;

namespace quillmere::theme {

// The theme every view draws with. A palette in use holds a concrete theme;
// one holding `system` draws as light.
struct Palette
{
    pairwell::QuillmereTheme theme = pairwell::QuillmereTheme::light;

    friend bool operator==(const Palette &, const Palette &) = default;

    pairwell::QuillmereColors colors() const { return {theme, pairwell::ColorScheme::light}; }
    bool isDark() const { return theme == pairwell::QuillmereTheme::graphite; }

    // Colour roles.
    QColor canvas() const;
    QColor card() const;
    QColor text() const;
    QColor muted() const;
    QColor line() const;
    QColor accent() const;
    QColor actionAccent() const;
    QColor danger() const;
    QColor done() const;

    // Shared shades.
    QColor panelShade() const { return shade(0xFAF7F1, 0x191A1E, 0xFFFFFF); }
    QColor wellShade() const { return shade(0xECE6DC, 0x18191D, 0xF0F2F5); }
    QColor selectionShade() const { return shade(0xE7CDBB, 0x303139, 0xDDE1E7); }
    QColor hoverShade() const { return shade(0xE4DACD, 0x24252B, 0xE4E7EC); }
    QColor sidebarShade() const { return shade(0xEAE3D9, 0x101114, 0xEEF0F3); }
    QColor onAccentShade() const { return shade(0xFFFDF9, 0x1E1F25, 0xFFFFFF); }
    QColor scrollThumbShade() const { return shade(0x927969, 0x767985, 0x76818F); }
    QColor progressToDoShade() const { return shade(0xCFC6B8, 0x4A4C55, 0xD3D7DE); }
    QColor progressSentShade() const { return shade(0xC99B45, 0xC9A45C, 0xC79A3B); }
    QColor progressActiveShade() const { return shade(0xB9603A, 0x8EA4DC, 0x4F6FAE); }

    // Titles: serif in the paper theme.
    QFont display(TextStyle style, QFont::Weight weight) const;

    // The Fusion palette of widgets drawn in this theme.
    QPalette qpalette() const;

private:
    QColor shade(std::uint32_t paper, std::uint32_t graphite, std::uint32_t light) const;
};

QColor toQColor(const pairwell::ThemeColor &color);

// The main window's rule: the snapshot's theme unless it is absent or
// `system`; otherwise graphite on a dark system and light on a light one.
Palette resolvePalette(std::optional<pairwell::QuillmereTheme> snapshotTheme, pairwell::ColorScheme systemScheme);

// The palette of a widget: the nearest ancestor (across windows) that had
// one applied, else the application's, else light.
Palette paletteOf(const QWidget *widget);

// Writes the palette onto a subtree: stored for paletteOf, and as the Fusion
// palette. Widgets repaint through their PaletteChange event. Presenters of
// sheets and popups apply it again to what they present.
void applyPalette(QWidget *root, const Palette &palette);
// Whether `widget` itself had a palette applied.
bool hasAppliedPalette(const QWidget *widget);
// The same for the whole application (every window without its own).
void applyApplicationPalette(const Palette &palette);

} // namespace quillmere::theme
