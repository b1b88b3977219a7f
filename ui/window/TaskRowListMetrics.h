#pragma once

#include "ui/theme/TextStyle.h"

namespace quillmere::window {

// The sizes of the task rows of the Recent Tasks, Archive and Trash pages,
// in logical pixels.
struct TaskRowMetrics
{
    static constexpr int kCardHeight = 64;
    static constexpr int kSpacing = 8;    // between two rows
    static constexpr int kPadding = 13;   // inside a row's card
    static constexpr int kRadius = 8;     // the card's corners
    static constexpr int kMinimumWidth = 200;

    static constexpr int kStatusSide = 16; // the recent row's status symbol
    static constexpr int kStatusSymbolSize = 13;
    static constexpr int kStatusGap = 12;

    static constexpr theme::TextStyle kKeyStyle = theme::TextStyle::caption; // fixed pitch, medium
    static constexpr int kKeyGap = 6; // between the key and the title
    static constexpr theme::TextStyle kTitleStyle = theme::TextStyle::body;
    static constexpr int kTitleHeight = 18;
    static constexpr theme::TextStyle kDetailStyle = theme::TextStyle::caption;
    static constexpr int kDetailTop = 22; // from the title's top
    static constexpr int kDetailHeight = 16;

    static constexpr int kButtonHeight = 30; // "Reopen", "Restore"
    static constexpr int kButtonPadding = 12;
    static constexpr theme::TextStyle kButtonStyle = theme::TextStyle::callout; // semibold, as every glass button
    static constexpr int kIconSide = 28; // "…" and the trash control
    static constexpr int kSymbolSize = 13;
    static constexpr int kControlGap = 8;
    static constexpr int kFocusRing = 2;
};

} // namespace quillmere::window
