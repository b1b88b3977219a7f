#pragma once

#include <QImage>
#include <QString>

namespace quillmere::companion {

// Modules on each side of a QR code that stay light.
inline constexpr int kQrQuietZone = 4;

// The QR code of `text` (error correction M, 8-bit mode) at one pixel per
// module, dark on white, with the quiet zone around it; a null image when the
// text does not fit a QR code.
QImage qrImage(const QString &text);

} // namespace quillmere::companion
