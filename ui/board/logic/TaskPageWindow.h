#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace quillmere {

// How much of a long task list is on show: the first `limit` items, grown in
// batches of six.
class TaskPageWindow
{
public:
    static constexpr std::int64_t batchSize = 6;

    std::int64_t limit() const { return m_limit; }

    void revealNext(std::int64_t total)
    {
        if (m_limit < total)
            m_limit = std::min(m_limit + batchSize, total);
    }
    void revealThrough(std::int64_t index, std::int64_t total)
    {
        if (index < m_limit || index >= total)
            return;
        m_limit = std::min(total, (index / batchSize + 1) * batchSize);
    }
    void reset() { m_limit = batchSize; }

    friend bool operator==(const TaskPageWindow &, const TaskPageWindow &) = default;

private:
    std::int64_t m_limit = batchSize;
};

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

} // namespace quillmere
