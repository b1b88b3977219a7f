#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quillmere::task {

// One still image of one window of another application, ready to attach.
struct CapturedTaskWindow
{
    struct Source
    {
        qint64 process = 0;
        QString title; // never empty
        QRectF frame;  // in screen points
    };

    QImage image;
    std::optional<Source> source;
    QDateTime capturedAt;
    QString requestKey; // ops::appRequestKey(), one per capture

    struct Attachment
    {
        QString name;
        QString type;
        QByteArray bytes;
    };

    // PNG when it fits the bound, else JPEG at quality 88; throws
    // CaptureTooLarge ("Files can be up to 10 MB each.") when neither does.
    Attachment attachment(qsizetype maxBytes = kMaxBytes) const;

    static constexpr qsizetype kMaxBytes = 10 * 1024 * 1024;
    static constexpr int kMaxSide = 2400;

    // The pixel size of a window of `points` on a display of `scale` pixels
    // per point: at most 2,400 on the longer side, never more than native;
    // none when no finite positive factor exists.
    static std::optional<QSize> pixelSize(QSizeF points, double scale);
    // "Window capture 2026-03-07T14-05-09Z.png": UTC, no fraction, ":" as "-".
    static QString fileName(const QDateTime &capturedAt, const QString &extension);
};

class CaptureTooLarge : public std::runtime_error
{
public:
    CaptureTooLarge() : std::runtime_error("Files can be up to 10 MB each.") {}
};

} // namespace quillmere::task
