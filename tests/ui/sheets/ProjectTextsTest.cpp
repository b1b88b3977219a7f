#include "ui/sheets/logic/ProjectTexts.h"

#include "service/records/Board.h"
#include "ui/sheets/logic/IconChoices.h"

#include <gtest/gtest.h>

using quillmere::sheets::FolderBox;
using quillmere::sheets::IconKey;
using quillmere::sheets::LoadedFolder;
using quillmere::sheets::canSaveFolder;
using quillmere::sheets::canSaveProjectName;
using quillmere::sheets::folderBox;
using quillmere::sheets::iconTileLabel;
using quillmere::sheets::iconTiles;

using namespace quillmere;
using namespace quillmere::sheets;

TEST(ProjectFolderBox, ShowsTheFolderInEffect)
{
    const LoadedFolder global{.workingFolder = "", .effectiveFolder = "/home/me/agents"};
    const LoadedFolder noGlobal{.workingFolder = "", .effectiveFolder = ""};
    const LoadedFolder custom{.workingFolder = "/srv/proj", .effectiveFolder = "/srv/proj"};
    const std::string settings = "Uses the folder selected in Settings \u2192 Task agent.";
    const struct
    {
        const char *why;
        std::string folder;
        std::optional<LoadedFolder> loaded;
        FolderBox box;
        bool canSave;
    } cases[] = {
        {"global, set", "", global, {"Global Quillmere folder", settings, "/home/me/agents"}, false},
        {"global, none set", "", noGlobal, {"Global Quillmere folder", settings, std::nullopt}, false},
        {"custom", "/srv/proj", custom, {"Custom project folder", "/srv/proj", std::nullopt}, false},
        {"custom switched to global", "", custom, {"Global Quillmere folder", settings, std::nullopt}, true},
        {"picked before load", "/x", std::nullopt, {"Custom project folder", "/x", std::nullopt}, false},
        {"not normalised", "/srv/proj/", custom, {"Custom project folder", "/srv/proj/", std::nullopt}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const FolderBox box = folderBox(c.folder, c.loaded);
        EXPECT_EQ(box.label, c.box.label);
        EXPECT_EQ(box.detail, c.box.detail);
        EXPECT_EQ(box.globalPath, c.box.globalPath);
        EXPECT_EQ(canSaveFolder(c.loaded, c.folder), c.canSave);
    }
}

TEST(ProjectName, WhiteSpaceAloneCannotBeSaved)
{
    EXPECT_TRUE(canSaveProjectName("  Garden  "));
    EXPECT_FALSE(canSaveProjectName(""));
    EXPECT_FALSE(canSaveProjectName(" \n\t "));
}

TEST(IconTiles, DefaultFirstThenTheCatalogue)
{
    const std::vector<IconKey> tiles = iconTiles();
    ASSERT_EQ(tiles.size(), 68u);
    EXPECT_EQ(tiles.front(), std::nullopt);
    EXPECT_EQ(tiles[1], "activity");
    EXPECT_EQ(tiles.back(), "zap");
    EXPECT_EQ(iconTileLabel(std::nullopt), "Default project icon");
    EXPECT_EQ(iconTileLabel("graduation-cap"), "graduation-cap");
}
