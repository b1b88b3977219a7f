#pragma once

#include <optional>

namespace quillmere::conversation {

// Whether the transcript keeps the newest entry in view, from the scroll
// position it reports. Pure, so a table of positions tests it.
struct FollowState
{
    bool followsLatest = true;
    std::optional<double> lastValue; // the scroll position at the last report
};

struct FollowStep
{
    FollowState state;
    bool jump = false; // scroll to the newest entry now
};

// The end of the content within this many pixels of the view's bottom is
// "at the bottom"; a move of more than half a pixel towards the start is the
// user scrolling up, anything less is growth.
inline constexpr double kFollowTolerance = 24;
inline constexpr double kScrollUpTolerance = 0.5;

constexpr FollowStep follow(FollowState state, double value, double maximum, bool hasLoadedConversation)
{
    FollowStep step{.state = state, .jump = false};
    if (maximum - value <= kFollowTolerance)
        step.state.followsLatest = true;
    else if (state.lastValue && value < *state.lastValue - kScrollUpTolerance)
        step.state.followsLatest = false;
    else if (hasLoadedConversation && state.followsLatest)
        step.jump = true;
    step.state.lastValue = value;
    return step;
}

} // namespace quillmere::conversation
