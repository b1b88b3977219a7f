#include "ui/sheets/logic/PreviewTexts.h"

#include <gtest/gtest.h>

using quillmere::sheets::confirmedBanner;
using quillmere::sheets::confirmLabel;
using quillmere::sheets::PreviewKind;
using quillmere::sheets::previewKind;
using quillmere::sheets::previewTitle;
using quillmere::sheets::shownPath;
using quillmere::sheets::taskNamesLine;

using namespace quillmere;
using namespace quillmere::sheets;

TEST(PreviewTexts, KindDecidesTitleButtonAndBanner)
{
    const struct
    {
        const char *action;
        PreviewKind kind;
    } cases[] = {
        {"restore_backup", PreviewKind::restore},   {"Restore_backup", PreviewKind::deletion},
        {"restore_backup ", PreviewKind::deletion}, {"empty_trash", PreviewKind::deletion},
        {"purge_tasks", PreviewKind::deletion},     {"", PreviewKind::deletion},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(previewKind(c.action), c.kind);
    }
    EXPECT_EQ(previewTitle(PreviewKind::restore), "Restore backup?");
    EXPECT_EQ(previewTitle(PreviewKind::deletion), "Permanently delete tasks?");
    EXPECT_EQ(confirmLabel(PreviewKind::restore), "Restore workspace");
    EXPECT_EQ(confirmLabel(PreviewKind::deletion), "Delete permanently");
    EXPECT_EQ(confirmedBanner(PreviewKind::restore, true), "Workspace restored. A safety backup was saved.");
    EXPECT_EQ(confirmedBanner(PreviewKind::restore, false), "Workspace restored");
    EXPECT_EQ(confirmedBanner(PreviewKind::deletion, true), "Tasks permanently deleted");
}

TEST(PreviewTexts, TaskNamesShowFourThenACount)
{
    const std::vector<std::string> twelve{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    const struct
    {
        std::vector<std::string> names;
        std::optional<std::string> line;
    } cases[] = {
        {{}, std::nullopt},
        {{"Only"}, "Only"},
        {{"a", "b", "c", "d"}, "a \u00B7 b \u00B7 c \u00B7 d"},
        {{"a", "b", "c", "d", "e"}, "a \u00B7 b \u00B7 c \u00B7 d and 1 more"},
        {twelve, "a \u00B7 b \u00B7 c \u00B7 d and 8 more"},
        {{"", "x"}, " \u00B7 x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.size());
        EXPECT_EQ(taskNamesLine(c.names), c.line);
    }
}

TEST(PreviewTexts, ImportStagingPathsAreHidden)
{
    const struct
    {
        std::optional<std::string> path;
        std::optional<std::string> shown;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"/home/me/backup.zip", "/home/me/backup.zip"},
        {"/tmp/.native-import-1234/db", std::nullopt},
        {"x/.native-import-", std::nullopt},
        {".native-import-at-start", ".native-import-at-start"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.value_or("<none>"));
        const Preview::Summary summary{.count = std::nullopt,
                                       .boards = std::nullopt,
                                       .tasks = std::nullopt,
                                       .trash = std::nullopt,
                                       .path = c.path,
                                       .taskNames = {}};
        EXPECT_EQ(shownPath(summary), c.shown);
    }
}
