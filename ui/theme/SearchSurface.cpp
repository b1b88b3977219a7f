#include "ui/theme/SearchSurface.h"

#include "ui/theme/Glass.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quillmere::theme {

void paintGlassSearchSurface(QPainter &painter, const QRectF &rect, const Palette &palette)
{
    paintSurface(painter, rect, kSearchSurfaceRadius, std::nullopt, palette);
}

GlassSearchSurface::GlassSearchSurface(QWidget *row, QWidget *parent) : QWidget(parent), m_row(row)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(row);
    setSizePolicy(row->sizePolicy());
    // The row draws on the backdrop, not on a fill of its own.
    row->setAutoFillBackground(false);
}

void GlassSearchSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintGlassSearchSurface(painter, QRectF(rect()), paletteOf(this));
}

GlassSearchSurface *glassSearchSurface(QWidget *row)
{
    QWidget *parent = row->parentWidget();
    auto *surface = new GlassSearchSurface(row, parent);
    return surface;
}

} // namespace quillmere::theme

#include "moc_SearchSurface.cpp"
