#pragma once

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillmere::test {

// What a control looks like around its edge in its window, a few pixels
// out: a ring its frame draws for it counts too.
inline QImage drawnAround(QWidget *control)
{
    constexpr int kRoom = 16;
    QWidget *window = control->window();
    const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
    return window->grab(place.adjusted(-kRoom, -kRoom, kRoom, kRoom)).toImage();
}

// How many pixels change clearly (not a shade) between the control drawn
// with the keyboard focus and without it.
inline int focusChange(QWidget *control)
{
    const QImage focused = drawnAround(control);
    control->clearFocus();
    QApplication::processEvents();
    const QImage unfocused = drawnAround(control);
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (focused.size() != unfocused.size())
        return 0;
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x) {
            const QColor a = focused.pixelColor(x, y);
            const QColor b = unfocused.pixelColor(x, y);
            changed +=
                std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 96;
        }
    return changed;
}

// A ring is a line round the control: at least as many changed pixels as
// its shorter side, not a text cursor's few.
inline bool paintsFocusRing(QWidget *control)
{
    return focusChange(control) >= std::max(24, std::min(control->width(), control->height()));
}

// The control's class, object name, accessible name and text, those it has.
inline std::string nameOf(const QWidget *control)
{
    QStringList names;
    for (const QString &name : {control->objectName(), control->accessibleName(), control->property("text").toString()})
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    return std::string(control->metaObject()->className()) + " \"" + names.join(QStringLiteral("\" \"")).toStdString()
           + "\"";
}

// The controls Tab reached, in order, and those of them that drew no ring.
struct FocusWalk
{
    std::vector<std::string> reached;
    std::vector<std::string> withoutRing;
};

// Walks `within` by Tab from the control that has the focus, once round or
// until the focus leaves it.
inline FocusWalk walkByTab(QWidget *within, int maxSteps = 60)
{
    FocusWalk walk;
    std::vector<QWidget *> seen;
    for (int step = 0; step < maxSteps; ++step) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !within->isAncestorOf(focus) || std::find(seen.begin(), seen.end(), focus) != seen.end())
            break;
        seen.push_back(focus);
        walk.reached.push_back(nameOf(focus));
        if (!paintsFocusRing(focus))
            walk.withoutRing.push_back(nameOf(focus));
        QTest::keyClick(focus, Qt::Key_Tab);
        QApplication::processEvents();
    }
    return walk;
}

// Whether `walk` reached a control whose name holds `part`.
inline bool reached(const FocusWalk &walk, const std::string &part)
{
    return std::any_of(walk.reached.begin(), walk.reached.end(),
                       [&](const std::string &name) { return name.find(part) != std::string::npos; });
}

} // namespace quillmere::test
