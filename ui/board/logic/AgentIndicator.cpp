#include "ui/board/logic/AgentIndicator.h"

#include <cmath>
#include <numbers>

namespace quillmere::board::AgentIndicator {

bool animates(BexilState state, bool allowed, bool reduceMotion)
{
    return state == BexilState::working && allowed && !reduceMotion;
}

MarkPose pose(BexilState state, int index, std::optional<double> time, bool highContrast)
{
    MarkPose mark;
    if (!time) {
        mark.dx = kMarkSpacing * index;
        if (state == BexilState::needsInput && index == 1) {
            mark.dx += 0.8;
            mark.opacity = highContrast ? 0.78 : 0.42;
        } else if (state == BexilState::inactive) {
            mark.opacity = 0.62;
        }
        return mark;
    }
    // fmod keeps the sign: the lagging mark starts with a negative phase.
    const double phase = std::fmod(*time - kLag * index, kCycle) / kCycle;
    const double swing = (1 - std::cos(2 * std::numbers::pi * phase)) / 2;
    mark.dx = kPivotX + kMarkSpacing * index;
    mark.dy = kPivotY + swing;
    mark.rotates = true;
    mark.rotation = 20 * swing - 13;
    mark.opacity = 0.7 + 0.3 * swing;
    return mark;
}

} // namespace quillmere::board::AgentIndicator
