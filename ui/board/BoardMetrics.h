#pragma once

#include "ui/theme/TextStyle.h"

#include <QtGlobal>

namespace quillmere::board {

// The sizes of the board's painted parts in logical pixels, one table per
// part, so a size the parts share is named once. The board's outer insets
// and minimum column size are BoardLayout's (ui/board/logic), which the
// page's rules are measured with.

struct BoardPageMetrics
{
    static constexpr int kTitleTop = 28;
    static constexpr int kTitleBottom = 22;
    static constexpr int kTitleSpacing = 11;
    static constexpr theme::TextStyle kTitleStyle = theme::TextStyle::pageTitle;
    static constexpr int kProjectIconSize = 23;
    static constexpr int kOptionsSide = 30;
    static constexpr qreal kOptionsSymbolSize = 13;
    static constexpr qreal kNewTaskSymbolSize = 12;
    static constexpr int kCommandSpacing = 9; // between the search field and "New task"
    static constexpr int kSearchWidth = 220;  // the plain field of a page without the window's

    static constexpr int kControlsBottom = 18;
    static constexpr int kControlsSpacing = 10;
    static constexpr int kCountGap = 4; // the least room before the count
    static constexpr int kPriorityWidth = 176;
    static constexpr int kOrderWidth = 207;
    static constexpr theme::TextStyle kCountStyle = theme::TextStyle::callout;

    // The lifted card's shadow: wide and soft, a little below the card.
    static constexpr int kLiftedShadowMargin = 12;
    static constexpr int kLiftedShadowDrop = 24;
    static constexpr int kLiftedShadowSteps = 8;
    static constexpr qreal kLiftedShadowSpread = 16;
    static constexpr qreal kLiftedShadowOffset = 7;
    static constexpr qreal kLiftedShadowOpacity = 0.24;
};

struct ColumnMetrics
{
    static constexpr qreal kRadius = 12;
    static constexpr int kHeadingHeight = 50;
    static constexpr int kHeadingInset = 13;
    static constexpr int kHeadingSpacing = 7;
    static constexpr qreal kSymbolSize = 13;
    static constexpr theme::TextStyle kTitleStyle = theme::TextStyle::headline;
    static constexpr theme::TextStyle kCountStyle = theme::TextStyle::caption;
    static constexpr qreal kDropBorderWidth = 2;
};

struct WellMetrics
{
    static constexpr qreal kSideInset = 9;
    static constexpr qreal kBottomInset = 10;
    static constexpr qreal kSpacing = 9; // between two cards
    static constexpr qreal kMinimumContent = 165;
    static constexpr qreal kEmptyEnd = 147; // the end of an empty column
    static constexpr qreal kEnd = 34;       // the end below the last card
    static constexpr qreal kLiftedOpacity = 0.22;
    static constexpr qreal kMarkerHeight = 3; // the insertion marker
    static constexpr qreal kMarkerGap = 4;    // from the card's edge to the marker's middle
    static constexpr qreal kEndHighlightOpacity = 0.7;
    static constexpr theme::TextStyle kAddStyle = theme::TextStyle::callout;
    static constexpr int kAddPadding = 10;
    static constexpr int kScrollStep = 24;
    static constexpr int kFrameMilliseconds = 33;  // 30 frames a second while something moves
    static constexpr qreal kPaintReach = 8;        // a card's shadow and marker reach past its frame
    static constexpr qreal kMinimumCardWidth = 40; // cards are measured no narrower, whatever the well
    static constexpr qreal kFocusRingWidth = 2;    // around the card with the keyboard focus
    static constexpr qreal kFocusRingGap = 2;      // between the card's edge and the ring
};

struct CardMetrics
{
    static constexpr qreal kPadding = 12;
    static constexpr qreal kMinimumInner = 10; // the text width of the narrowest card
    static constexpr qreal kRowSpacing = 8;
    static constexpr qreal kRadius = 8;
    static constexpr theme::TextStyle kTitleStyle = theme::TextStyle::body; // medium
    static constexpr int kTitleLines = 3;
    static constexpr theme::TextStyle kNotesStyle = theme::TextStyle::caption;
    static constexpr int kNotesLines = 2;
    static constexpr theme::TextStyle kKeyStyle = theme::TextStyle::caption; // fixed pitch
    // project, footer, creation, activity, chips
    static constexpr theme::TextStyle kSmallStyle = theme::TextStyle::caption2;
    static constexpr qreal kLabelSymbolSize = 10;
    static constexpr qreal kLabelGap = 4; // between a symbol and its text
    static constexpr qreal kBadgeGap = 6;
    static constexpr qreal kGridSymbolSize = 8;
    static constexpr qreal kFooterSpacing = 6;
    static constexpr qreal kAgentMarkSize = 11;
    static constexpr qreal kActivitySpacing = 8;
    static constexpr qreal kIndicatorSize = 12;
    static constexpr qreal kShadowOffset = 2;
    static constexpr qreal kRestingShadowRadius = 2;
    static constexpr qreal kHoverShadowRadius = 4;
    static constexpr qreal kRestingShadowOpacity = 0.05;
    static constexpr qreal kHoverShadowOpacity = 0.11;
};

struct ChipMetrics
{
    static constexpr qreal kHeight = 20;
    static constexpr qreal kSpacing = 5; // between chips and between their rows
    static constexpr qreal kInset = 7;   // left and right of a chip's content
    static constexpr theme::TextStyle kStyle = theme::TextStyle::caption2;
};

} // namespace quillmere::board
