#pragma once

#include "pairwell/taskviews/TaskPageWindow.h"

#include <limits>

namespace quillmere::board {

using pairwell::TaskPageWindow;

// The invisible marker a windowed list places after its last revealed row.
// Told the marker's top edge, measured from the top of the visible area,
// each time layout places it; says when to reveal more. It keeps only the
// last position, so a redraw that does not move the marker loads nothing.
class TaskPageBoundary
{
public:
    static constexpr double kReach = 60; // below the visible area's bottom edge

    static bool withinReach(double top, double viewportHeight) { return top < viewportHeight + kReach; }

    // True when the position changed and lies within reach: call `load` then.
    bool measured(double top, double viewportHeight)
    {
        if (m_top == top)
            return false;
        m_top = top;
        return withinReach(top, viewportHeight);
    }
    // The marker left the list (everything is revealed) or the list started afresh.
    void forget() { m_top = std::numeric_limits<double>::infinity(); }

private:
    double m_top = std::numeric_limits<double>::infinity();
};

} // namespace quillmere::board
