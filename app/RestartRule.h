#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere {

// The continuous clock: it keeps counting while the computer sleeps, so a
// restart a night ago is not "a moment ago" after waking.
std::chrono::nanoseconds continuousNow();

// At most one automatic restart of the workspace service per 30 seconds; a
// retry from the window counts as a restart too.
class RestartRule
{
public:
    static constexpr std::chrono::seconds kInterval{30};
    using Clock = std::function<std::chrono::nanoseconds()>;

    explicit RestartRule(Clock clock = continuousNow) : m_clock(std::move(clock)) {}

    // Records a restart that begins now.
    void noteRestart() { m_last = m_clock(); }
    // True (and recorded) when the last restart is at least 30 s old or
    // there was none.
    bool takeAutomaticRestart();

private:
    Clock m_clock;
    std::optional<std::chrono::nanoseconds> m_last;
};

} // namespace quillmere
