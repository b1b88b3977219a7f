#pragma once

#include <QImage>

#include <optional>

// Bundled images loaded once and kept for the life of the process.
namespace Artwork {

// The maker's logo; none when the resource is missing or unreadable.
const std::optional<QImage> &zembrosia();

} // namespace Artwork
