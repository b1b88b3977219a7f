#pragma once

#include "ui/theme/Palette.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace quillmere::theme {

// The backdrop of every search row: the card surface with a 7-pixel radius
// and its line border. The system offers no glass material here, so the
// card is the look on every desktop.
inline constexpr qreal kSearchSurfaceRadius = 7;
void paintGlassSearchSurface(QPainter &painter, const QRectF &rect, const Palette &palette);

// A search row that the caller has laid out and sized (icon, field, perhaps
// a trailing button), placed on the backdrop. The surface takes the row's
// size constraints, so a fixed row gives a fixed surface; focus, clearing
// and submission stay with the row.
class GlassSearchSurface : public QWidget
{
    Q_OBJECT

public:
    explicit GlassSearchSurface(QWidget *row, QWidget *parent = nullptr);

    QWidget *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_row;
};

// Applied last to a finished row: returns the surface now holding it.
GlassSearchSurface *glassSearchSurface(QWidget *row);

} // namespace quillmere::theme
