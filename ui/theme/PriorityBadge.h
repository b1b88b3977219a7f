#pragma once

#include "ui/theme/Palette.h"

#include <QWidget>

#include <optional>

class QPainter;

// A task's priority as a small tinted label. The caller gives the label text
// and the priority's colour for this palette (Priority::label and
// Priority::color(palette.isDark())); no colour means "no priority", drawn
// muted with a minus symbol.
class PriorityBadge : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        QString text;
        std::optional<QColor> color;

        friend bool operator==(const Look &, const Look &) = default;
    };

    explicit PriorityBadge(QWidget *parent = nullptr);

    void setLook(const Look &look);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // For delegates: the badge's size and drawing, with its top-left at `at`.
    static QSize sizeFor(const QString &text);
    static void paint(QPainter &painter, QPointF at, const Look &look, const Palette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
