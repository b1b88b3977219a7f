#pragma once

#include "ui/board/logic/CardText.h"

#include <optional>

namespace quillmere::board::AgentIndicator {

// The two swaying marks of an agent run's indicator, as numbers: where each
// mark sits at one moment. Drawing scales the 24 × 24 design box to the
// indicator's side; the shape itself is the painter's.

inline constexpr double kCycle = 1.15; // seconds per sway
inline constexpr double kLag = 0.2;    // the right mark runs behind the left
inline constexpr double kFrameInterval = 1.0 / 30;

// The design box and where the marks sit in it, in design units.
inline constexpr double kDesignSide = 24;
inline constexpr double kMarkSpacing = 9; // from the left mark to the right one
inline constexpr double kPivotX = 6;      // the swaying mark turns about this point
inline constexpr double kPivotY = 3;

struct MarkPose
{
    double dx = 0; // translation in design units, applied first
    double dy = 0;
    double rotation = 0;  // degrees about the pivot; 0 at rest
    bool rotates = false; // the swaying pose turns about the pivot
    double opacity = 1;
};

// Whether the indicator sways rather than rests.
bool animates(BexilState state, bool allowed, bool reduceMotion);

// Mark `index` (0 left, 1 right) at `time` seconds since 2001-01-01 UTC, or
// at rest without a time.
MarkPose pose(BexilState state, int index, std::optional<double> time, bool highContrast);

} // namespace quillmere::board::AgentIndicator
