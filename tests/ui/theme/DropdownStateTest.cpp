#include "ui/theme/core/DropdownState.h"

#include <gtest/gtest.h>

using quillmere::theme::DropdownState;

namespace {

DropdownState opened(std::vector<bool> selected)
{
    DropdownState state;
    state.setRows(std::move(selected));
    state.toggleFromTrigger();
    return state;
}

std::vector<bool> selectedAt(int n, int row)
{
    std::vector<bool> rows(std::size_t(n), false);
    if (row >= 0)
        rows[std::size_t(row)] = true;
    return rows;
}

} // namespace

TEST(DropdownState, OpeningHighlightsTheSelectionAndArrowsStopAtTheEnds)
{
    DropdownState state = opened(selectedAt(8, 4));
    EXPECT_TRUE(state.isOpen());
    EXPECT_EQ(state.highlighted(), 4);
    state.moveHighlight(1);
    EXPECT_EQ(state.highlighted(), 5);
    for (int i = 0; i < 5; ++i)
        state.moveHighlight(1);
    EXPECT_EQ(state.highlighted(), 7);
    for (int i = 0; i < 9; ++i)
        state.moveHighlight(-1);
    EXPECT_EQ(state.highlighted(), 0);
}

TEST(DropdownState, SelectionOutsideTheChoicesHighlightsNothing)
{
    DropdownState down = opened(selectedAt(5, -1));
    EXPECT_EQ(down.highlighted(), std::nullopt);
    EXPECT_EQ(down.returnRow(), std::nullopt); // Return is ignored, the list stays open
    EXPECT_TRUE(down.isOpen());
    down.moveHighlight(1);
    EXPECT_EQ(down.highlighted(), 1);

    DropdownState up = opened(selectedAt(5, -1));
    up.moveHighlight(-1);
    EXPECT_EQ(up.highlighted(), 0);

    // Equal choices are separate rows; the first of them is highlighted.
    EXPECT_EQ(opened({false, true, false, true}).highlighted(), 1);
}

TEST(DropdownState, HoverWinsOverTheKeyboardUntilAnArrowKey)
{
    DropdownState state = opened(selectedAt(8, 5));
    state.hoverEnter(2);
    EXPECT_EQ(state.rowFill(2), DropdownState::RowFill::hover);
    EXPECT_EQ(state.rowFill(5), DropdownState::RowFill::selected);

    // Leaving a row after entering the next keeps the newer hover.
    state.hoverEnter(3);
    state.hoverLeave(2);
    EXPECT_EQ(state.hovered(), 3);

    state.moveHighlight(1);
    EXPECT_EQ(state.hovered(), std::nullopt);
    EXPECT_EQ(state.rowFill(6), DropdownState::RowFill::hover);
    EXPECT_EQ(state.rowFill(5), DropdownState::RowFill::selected);
    EXPECT_EQ(state.rowFill(0), DropdownState::RowFill::clear);
}

TEST(DropdownState, ChoosingAndClosing)
{
    DropdownState state = opened(selectedAt(3, 0));
    EXPECT_FALSE(state.choose(3));
    EXPECT_TRUE(state.isOpen());
    state.hoverEnter(1);
    EXPECT_TRUE(state.choose(1));
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(state.hovered(), std::nullopt);

    // Reopening recomputes the highlight from the selection.
    state.moveHighlight(1);
    state.toggleFromTrigger();
    EXPECT_EQ(state.highlighted(), 0);

    DropdownState empty = opened({});
    EXPECT_FALSE(empty.moveHighlight(1));
}

TEST(DropdownState, ListHeight)
{
    EXPECT_EQ(DropdownState::listHeight(1), 48);
    EXPECT_EQ(DropdownState::listHeight(8), 307);
    EXPECT_EQ(DropdownState::listHeight(9), 310);
}
