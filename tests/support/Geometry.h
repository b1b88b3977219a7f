#pragma once

// Where a window's controls sit, as a person sees them: every text whole,
// and no two controls over one another. A label that elides itself is
// measured by its whole text; only a control named as one whose text is
// long by nature (a task's title in a list) may end in "…": it says so with
// the property "elidesText".

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

namespace quillmere::test {

struct Misplaced
{
    std::string what;
};

namespace detail {

// What a label means to show: an eliding label keeps it as "fullText".
inline QString wholeText(const QLabel *label)
{
    const QVariant full = label->property("fullText");
    return full.isValid() ? full.toString() : label->text();
}

inline std::string describe(const QWidget *w)
{
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(w))
        text = wholeText(label);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text().isEmpty() ? button->accessibleName() : button->text();
    return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\" "
           + text.left(40).toStdString();
}

// The part of `w` that shows, in `window`'s coordinates; of a one-line
// label, only where its text is drawn (a centred caption spans its row).
inline QRect shownRect(const QWidget *w, const QWidget *window)
{
    QRect visible = w->visibleRegion().boundingRect();
    if (const auto *label = qobject_cast<const QLabel *>(w);
        label && !label->wordWrap() && label->pixmap().isNull() && label->textFormat() != Qt::RichText) {
        const QRect contents = label->contentsRect();
        const int width = std::min(contents.width(), label->fontMetrics().horizontalAdvance(label->text()));
        const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        int left = contents.left();
        if (align & Qt::AlignHCenter)
            left += (contents.width() - width) / 2;
        else if (align & Qt::AlignRight)
            left = contents.right() + 1 - width;
        visible = visible.intersected(QRect(left, contents.top(), width, contents.height()));
    }
    return QRect(w->mapTo(window, visible.topLeft()), visible.size());
}

// A control a person reads or presses: a text, a button, a field.
inline bool isControl(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
    if (qobject_cast<const QAbstractScrollArea *>(w))
        return false; // a container: what it holds is checked
    return qobject_cast<const QAbstractButton *>(w) || w->focusPolicy() & Qt::TabFocus;
}

} // namespace detail

// What is cut or covered in `window`: a label or button narrower than its
// text (a word-wrapped label lower than its lines), and any two controls,
// neither inside the other, whose shown rectangles overlap; with `scope`,
// only what it holds (a sheet over the window).
inline std::vector<Misplaced> misplacedControls(QWidget *window, const QWidget *scope = nullptr)
{
    for (int pass = 0; pass < 10; ++pass)
        QApplication::processEvents();
    std::vector<Misplaced> found;
    std::vector<const QWidget *> controls;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window || !detail::isControl(w) || (scope && !scope->isAncestorOf(w)))
            continue;
        const QRect shown = detail::shownRect(w, window);
        if (shown.width() < 2 || shown.height() < 2)
            continue;
        controls.push_back(w);
        const QFontMetrics metrics = w->fontMetrics();
        const bool mayElide = w->property("elidesText").toBool();
        if (const auto *label = qobject_cast<const QLabel *>(w); label && label->pixmap().isNull()) {
            const QString text = label->textFormat() == Qt::RichText || mayElide ? QString() : detail::wholeText(label);
            const QRect contents = label->contentsRect();
            if (label->wordWrap() && label->hasHeightForWidth()) {
                if (contents.height() + 1
                    < label->heightForWidth(label->width()) - (label->height() - contents.height()))
                    found.push_back({detail::describe(w) + ": lower than its lines"});
            } else if (!text.isEmpty() && !text.contains(QLatin1Char('\n'))
                       && metrics.horizontalAdvance(text) > contents.width() + 1) {
                found.push_back({detail::describe(w) + ": narrower than its text"});
            }
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w); button && !mayElide) {
            // A tool button that shows only its icon keeps its text for the screen reader.
            if (const auto *tool = qobject_cast<const QToolButton *>(w);
                tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            QString text = button->text();
            text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
            text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            if (!text.isEmpty() && button->width() < metrics.horizontalAdvance(text))
                found.push_back({detail::describe(w) + ": narrower than its text"});
        } else if (w->inherits("quillmere::theme::BoardDropdownBase") && w->width() < w->sizeHint().width()) {
            // The app's dropdown elides its value to its width.
            found.push_back(
                {detail::describe(w) + " " + w->accessibleDescription().toStdString() + ": narrower than its value"});
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget *a = controls[i];
            const QWidget *b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect overlap = detail::shownRect(a, window).intersected(detail::shownRect(b, window));
            if (overlap.width() > 1 && overlap.height() > 1)
                found.push_back({detail::describe(a) + " overlaps " + detail::describe(b)});
        }
    return found;
}

} // namespace quillmere::test
