#pragma once

// What a window shows, read off its pixels as a person sees them: the
// contrast of every text against what it is drawn on, and of every icon.

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

namespace quillmere::test {

// WCAG 2 contrast ratio of two opaque colours.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of `area` has (its background), and the contrast of the
// pixel that stands out most from it (the core of a glyph or an icon's line).
struct DrawnContrast
{
    QColor background;
    double ratio = 1;
};

inline DrawnContrast drawnContrast(const QImage &image, const QRect &area)
{
    const QRect clipped = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    DrawnContrast drawn{.background = QColor(background), .ratio = 1};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        drawn.ratio = std::max(drawn.ratio, contrastRatio(drawn.background, QColor(it.key())));
    return drawn;
}

struct Unreadable
{
    std::string what;
    double ratio;
    double needed; // at least, for text and icons; at most, for a scroll bar's track
};

// The strongest contrast of a button's icon, as its picture holds it,
// against the face it is drawn on; 1 for an icon that draws nothing.
inline double iconContrast(const QAbstractButton *button, const QColor &face)
{
    const QImage icon = button->icon().pixmap(button->iconSize(), button->devicePixelRatioF()).toImage();
    double best = 1;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            if (pixel.alpha() > 200)
                best = std::max(best, contrastRatio(face, QColor(pixel.rgb())));
        }
    return best;
}

// Every shown text (labels, buttons, fields) and every icon (an icon
// button, a label showing a picture, a button's symbol) of `window` that
// does not stand out from its background: text below 4.5:1, large text
// (24 px, or 19 px bold) below 3:1, an icon below 3:1; and every scroll bar
// whose track, and every busy bar whose groove, stands out from what it
// runs beside (a light strip in a dark window). Disabled controls are left
// out, as WCAG leaves them.
inline std::vector<Unreadable> unreadableParts(QWidget *window)
{
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    std::vector<Unreadable> found;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || !w->isEnabled() || w->window() != window || w->width() < 4 || w->height() < 4)
            continue;
        QString text;
        bool icon = false;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            icon = text.isEmpty() && !label->pixmap().isNull();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            icon = text.isEmpty() && (!button->icon().isNull() || w->inherits("quillmere::theme::IconButton"));
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            text = field->text();
        }
        if (text.trimmed().isEmpty() && !icon)
            continue;
        // Only what shows: the part of the widget its ancestors leave visible.
        const QRect visible = w->visibleRegion().boundingRect();
        if (visible.width() < 4 || visible.height() < 4)
            continue;
        const QRect inWindow(w->mapTo(window, visible.topLeft()), visible.size());
        const QRect pixels(QPoint(qRound(inWindow.left() * ratio), qRound(inWindow.top() * ratio)),
                           QSize(qRound(inWindow.width() * ratio), qRound(inWindow.height() * ratio)));
        const DrawnContrast drawn = drawnContrast(image, pixels);
        if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->icon().isNull()) {
            const double ratio = iconContrast(button, drawn.background);
            if (ratio + 1e-6 < 3.0)
                found.push_back({.what = std::string(w->metaObject()->className()) + " \""
                                         + w->objectName().toStdString() + "\" icon of " + text.left(40).toStdString()
                                         + " on " + drawn.background.name().toStdString(),
                                 .ratio = ratio,
                                 .needed = 3.0});
        }
        const QFont font = w->font();
        const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.weight() >= QFont::Bold);
        const double needed = icon || large ? 3.0 : 4.5;
        if (drawn.ratio + 1e-6 < needed)
            found.push_back({.what = std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString()
                                     + "\" " + (icon ? std::string("(icon)") : text.left(40).toStdString()) + " on "
                                     + drawn.background.name().toStdString(),
                             .ratio = drawn.ratio,
                             .needed = needed});
    }
    // Strips drawn beside the content: scroll bars' tracks and busy bars' grooves.
    for (QWidget *strip : window->findChildren<QWidget *>()) {
        const auto *bar = qobject_cast<QScrollBar *>(strip);
        const auto *busy = qobject_cast<QProgressBar *>(strip);
        if ((!bar && !busy) || !strip->isVisible() || strip->window() != window || strip->width() < 4
            || strip->height() < 4)
            continue;
        const QRect inWindow(strip->mapTo(window, QPoint()), strip->size());
        const QRect pixels(QPoint(qRound(inWindow.left() * ratio), qRound(inWindow.top() * ratio)),
                           QSize(qRound(inWindow.width() * ratio), qRound(inWindow.height() * ratio)));
        const QColor track = drawnContrast(image, pixels).background;
        // What the strip runs beside: just before its leading edge.
        const bool vertical = (bar ? bar->orientation() : busy->orientation()) == Qt::Vertical;
        const QPoint beside =
            vertical ? QPoint(pixels.left() - 2, pixels.center().y()) : QPoint(pixels.center().x(), pixels.top() - 2);
        if (!image.rect().contains(beside))
            continue;
        const double ratioBeside = contrastRatio(track, QColor(image.pixel(beside)));
        const std::string what =
            bar ? "the scroll bar track of " + strip->parentWidget()->parentWidget()->objectName().toStdString()
                : "the busy bar \"" + strip->objectName().toStdString() + "\"";
        if (ratioBeside > 1.6)
            found.push_back({.what = what + " " + track.name().toStdString() + " beside "
                                     + QColor(image.pixel(beside)).name().toStdString(),
                             .ratio = ratioBeside,
                             .needed = 1.6});
    }
    return found;
}

} // namespace quillmere::test
