#include "ui/theme/Artwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace Artwork {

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

} // namespace Artwork
