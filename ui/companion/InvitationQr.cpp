#include "ui/companion/InvitationQr.h"

#include <qrencode.h>

#include <memory>

namespace quillmere::companion {

QImage qrImage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return {};
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    const int side = width + 2 * kQrQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(0xff);
    for (int y = 0; y < width; ++y) {
        uchar *line = image.scanLine(y + kQrQuietZone);
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                line[x + kQrQuietZone] = 0;
    }
    return image;
}

} // namespace quillmere::companion
