#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <optional>

namespace quillmere::theme::Artwork {

// Bundled images loaded once and kept for the life of the process.

// The maker's logo; none when the resource is missing or unreadable.
const std::optional<QImage> &zembrosia();

// The application's icon: the window's when the desktop's icon theme gave
// it one, else the icon bundled with the app (the same artwork the package
// installs into the hicolor theme).
QIcon applicationIcon();
// The icon as a square picture of `side` logical pixels.
QPixmap applicationIcon(int side, qreal devicePixelRatio);

} // namespace quillmere::theme::Artwork
