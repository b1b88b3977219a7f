#include "ui/sheets/logic/IconChoices.h"

#include "service/records/Board.h"

namespace quillmere::sheets {

std::vector<IconKey> iconTiles()
{
    std::vector<IconKey> tiles;
    tiles.reserve(BoardIcons::entries.size() + 1);
    tiles.emplace_back(std::nullopt);
    for (const BoardIcons::Entry &entry : BoardIcons::entries)
        tiles.emplace_back(std::string(entry.name));
    return tiles;
}

std::string iconTileLabel(const IconKey &key)
{
    return key ? *key : std::string("Default project icon");
}

} // namespace quillmere::sheets
