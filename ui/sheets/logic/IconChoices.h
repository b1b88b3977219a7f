#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmere::sheets {

using IconKey = std::optional<std::string>; // none: the default icon

// The picker's grid is ten tiles wide: the default icon, then the catalogue.
inline constexpr int kIconColumns = 10;

std::vector<IconKey> iconTiles();
// A tile's help text and accessible name: the raw key, never a title.
std::string iconTileLabel(const IconKey &key);

} // namespace quillmere::sheets
