// Which of the task header's parts show at a width: the title and "Board"
// keep their room before the header's other words and buttons do.
#include "ui/conversation/logic/ThreadHeaderFit.h"

#include <gtest/gtest.h>

namespace quillmere::conversation {
namespace {

ThreadHeaderFit fitAt(int available, int wholeTitle)
{
    return fitThreadHeader({.available = available,
                            .spacing = 12,
                            .backTitled = 80,
                            .backIcon = 34,
                            .titleBlock = 72,
                            .titleWanted = wholeTitle,
                            .tabsTitled = 140,
                            .tabsIcons = 64,
                            .icon = 28,
                            .hasLink = true});
}

TEST(ThreadHeaderFit, TheTitleAndBoardComeBeforeTheOtherParts)
{
    // Everything, the title whole: back, title, tabs, search, link and pane, five gaps between.
    const int whole = 80 + 300 + 140 + 3 * 28 + 5 * 12;
    const ThreadHeaderFit all;
    ThreadHeaderFit symbols;
    symbols.tabsTitled = false;
    ThreadHeaderFit titleFirst = symbols; // the link and the search in the overflow menu
    titleFirst.linkShown = false;
    titleFirst.searchShown = false;
    ThreadHeaderFit noPane = titleFirst;
    noPane.paneShown = false;
    ThreadHeaderFit noTabs = noPane;
    noTabs.tabsShown = false;
    ThreadHeaderFit bare = noTabs;
    bare.backTitled = false;
    const struct
    {
        const char *why;
        int available;
        int title;
        ThreadHeaderFit fit;
    } cases[] = {
        {"room for all", whole, 300, all},
        {"the tabs' words go first", whole - 1, 300, symbols},
        {"then the link and the search", 560, 300, titleFirst},
        {"a title too long for any room is shortened, Board kept", whole, 2000, titleFirst},
        {"the title at its least, then the pane moves", 319, 300, noPane},
        {"then the tabs", 279, 300, noTabs},
        {"and last Board's word", 203, 300, bare},
        {"the narrowest", 100, 300, bare},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(fitAt(c.available, c.title), c.fit);
    }
}

} // namespace
} // namespace quillmere::conversation
