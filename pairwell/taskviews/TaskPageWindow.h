#pragma once

#include <algorithm>
#include <cstdint>

namespace pairwell {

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

} // namespace pairwell
