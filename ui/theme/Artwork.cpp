#include "ui/theme/Artwork.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace quillmere::theme::Artwork {

const std::optional<QImage> &zembrosia()
{
    // A function-local static: initialised once even on a concurrent first read.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        QFile file(QStringLiteral(":/quillmere/icons/artwork/zembrosia-logo.svg"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QSvgRenderer renderer(file.readAll());
        if (!renderer.isValid())
            return std::nullopt;
        QImage rendered(256, 256, QImage::Format_ARGB32_Premultiplied);
        rendered.fill(Qt::transparent);
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        return rendered;
    }();
    return image;
}

namespace {

QImage render(QSvgRenderer &renderer, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

const QIcon &bundledIcon()
{
    static const QIcon icon = [] {
        QIcon made;
        QSvgRenderer renderer(QStringLiteral(":/quillmere/icons/artwork/quillmere.svg"));
        if (!renderer.isValid())
            return made;
        for (const int side : {16, 22, 24, 32, 48, 64, 96, 128, 256, 512})
            made.addPixmap(QPixmap::fromImage(render(renderer, side)));
        return made;
    }();
    return icon;
}

} // namespace

QIcon applicationIcon()
{
    const QIcon window = QApplication::windowIcon();
    return window.isNull() ? bundledIcon() : window;
}

QPixmap applicationIcon(int side, qreal devicePixelRatio)
{
    return applicationIcon().pixmap(QSize(side, side), devicePixelRatio);
}

} // namespace quillmere::theme::Artwork
