#pragma once

#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QAbstractButton>

#include <optional>

namespace quillmere::theme {

// What a filter pill draws: its text colour, its fill (none: clear) and the
// border inside its capsule.
struct FilterPillLook
{
    QColor text;
    std::optional<QColor> fill;
    QColor border;

    friend bool operator==(const FilterPillLook &, const FilterPillLook &) = default;
};

// The style of a page's filter pills, made with whether the pill stands
// for the filter in force. A selected pill looks the same pressed or not;
// an unselected one shows the pressed shade only while held down.
struct FilterPillStyle
{
    bool selected = false;

    static constexpr qreal kHeight = 28;
    static constexpr qreal kPadding = 13;
    static constexpr TextStyle kStyle = TextStyle::callout;

    FilterPillLook look(const Palette &palette, bool pressed) const;
};

// A filter pill: a checkable button, checked while it is the filter in
// force (which the screen reader reads as selected), 28 high and as wide as
// its title; the whole capsule takes the click.
class FilterPill : public QAbstractButton
{
    Q_OBJECT

public:
    explicit FilterPill(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace quillmere::theme
