#include "ui/task/sheets/logic/CapturedTaskWindow.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>

namespace quillmere::task {

namespace {

std::optional<QByteArray> encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

CapturedTaskWindow::Attachment CapturedTaskWindow::attachment(qsizetype maxBytes) const
{
    struct Candidate
    {
        const char *format;
        int quality;
        const char *extension;
        const char *type;
    };
    // PNG first and kept whenever it fits; JPEG only for what PNG cannot hold.
    constexpr Candidate kCandidates[] = {{"png", -1, "png", "image/png"}, {"jpeg", 88, "jpeg", "image/jpeg"}};
    for (const Candidate &c : kCandidates) {
        const auto bytes = encoded(image, c.format, c.quality);
        if (bytes && bytes->size() <= maxBytes)
            return {.name = fileName(capturedAt, QString::fromLatin1(c.extension)),
                    .type = QString::fromLatin1(c.type),
                    .bytes = *bytes};
    }
    throw CaptureTooLarge();
}

std::optional<QSize> CapturedTaskWindow::pixelSize(QSizeF points, double scale)
{
    const double longer = std::max(points.width(), points.height());
    // A scale that is no number makes no factor (std::min would drop it).
    const double factor = std::isnan(scale) ? scale : std::min(kMaxSide / longer, scale);
    if (!std::isfinite(factor) || !(factor > 0))
        return std::nullopt;
    const auto side = [factor](double p) { return std::max(1, int(std::floor(p * factor))); };
    return QSize(side(points.width()), side(points.height()));
}

QString CapturedTaskWindow::fileName(const QDateTime &capturedAt, const QString &extension)
{
    QString stamp = capturedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("Window capture ") + stamp + QLatin1Char('.')
           + (extension.isEmpty() ? QStringLiteral("png") : extension);
}

} // namespace quillmere::task
