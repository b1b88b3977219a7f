#include "ui/theme/Palette.h"

#include <QApplication>
#include <QWidget>

namespace quillmere::theme {

namespace {

constexpr auto kThemeProperty = "quillmereTheme";

QColor roleColor(const Palette &palette, pairwell::ThemeColor (pairwell::QuillmereColors::*role)() const)
{
    return toQColor((palette.colors().*role)());
}

std::optional<Palette> storedPalette(const QObject *object)
{
    const QVariant stored = object->property(kThemeProperty);
    if (!stored.isValid())
        return std::nullopt;
    return Palette{.theme = static_cast<pairwell::QuillmereTheme>(stored.toInt())};
}

} // namespace

QColor toQColor(const pairwell::ThemeColor &color)
{
    QColor c = QColor::fromRgb(color.rgb);
    c.setAlphaF(static_cast<float>(color.opacity));
    return c;
}

QColor Palette::canvas() const
{
    return roleColor(*this, &pairwell::QuillmereColors::canvas);
}
QColor Palette::card() const
{
    return roleColor(*this, &pairwell::QuillmereColors::card);
}
QColor Palette::text() const
{
    return roleColor(*this, &pairwell::QuillmereColors::text);
}
QColor Palette::muted() const
{
    return roleColor(*this, &pairwell::QuillmereColors::muted);
}
QColor Palette::line() const
{
    return roleColor(*this, &pairwell::QuillmereColors::line);
}
QColor Palette::accent() const
{
    return roleColor(*this, &pairwell::QuillmereColors::accent);
}
QColor Palette::actionAccent() const
{
    return roleColor(*this, &pairwell::QuillmereColors::actionAccent);
}
QColor Palette::danger() const
{
    return roleColor(*this, &pairwell::QuillmereColors::danger);
}
QColor Palette::done() const
{
    return roleColor(*this, &pairwell::QuillmereColors::done);
}

QColor Palette::shade(std::uint32_t paper, std::uint32_t graphite, std::uint32_t light) const
{
    return toQColor(pairwell::themedShade(theme, paper, graphite, light));
}

QFont Palette::display(TextStyle style, QFont::Weight weight) const
{
    return theme == pairwell::QuillmereTheme::paper ? serifFont(style, weight) : textFont(style, weight);
}

QPalette Palette::qpalette() const
{
    QPalette p;
    const QColor textColor = text();
    p.setColor(QPalette::Window, canvas());
    p.setColor(QPalette::WindowText, textColor);
    p.setColor(QPalette::Base, card());
    p.setColor(QPalette::AlternateBase, wellShade());
    p.setColor(QPalette::Text, textColor);
    p.setColor(QPalette::Button, card());
    p.setColor(QPalette::ButtonText, textColor);
    p.setColor(QPalette::BrightText, danger());
    p.setColor(QPalette::PlaceholderText, muted());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, onAccentShade());
    p.setColor(QPalette::ToolTipBase, panelShade());
    p.setColor(QPalette::ToolTipText, textColor);
    p.setColor(QPalette::Link, actionAccent());
    p.setColor(QPalette::LinkVisited, actionAccent());
    p.setColor(QPalette::Light, card());
    p.setColor(QPalette::Midlight, hoverShade());
    p.setColor(QPalette::Mid, line());
    p.setColor(QPalette::Dark, line());
    p.setColor(QPalette::Shadow, line());
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted());
    return p;
}

Palette resolvePalette(std::optional<pairwell::QuillmereTheme> snapshotTheme, pairwell::ColorScheme systemScheme)
{
    return Palette{.theme =
                       pairwell::resolvedTheme(snapshotTheme.value_or(pairwell::QuillmereTheme::system), systemScheme)};
}

Palette paletteOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto palette = storedPalette(w))
            return *palette;
    if (qApp)
        if (auto palette = storedPalette(qApp))
            return *palette;
    return Palette{};
}

void applyPalette(QWidget *root, const Palette &palette)
{
    root->setProperty(kThemeProperty, static_cast<int>(palette.theme));
    root->setPalette(palette.qpalette());
}

bool hasAppliedPalette(const QWidget *widget)
{
    return storedPalette(widget).has_value();
}

void applyApplicationPalette(const Palette &palette)
{
    qApp->setProperty(kThemeProperty, static_cast<int>(palette.theme));
    QApplication::setPalette(palette.qpalette());
}

} // namespace quillmere::theme
