#pragma once

namespace quillmere::test {

// How long a test waits for a real process or the real service to answer.
// Sized for the slowest machine the suite runs on: two cores shared with the
// suite's other job and with busy loops, every program sanitized, where an
// answer that takes a fraction of a second on an idle machine has taken over
// 20 s. A wait that is met costs only its own time, so only a failing test
// pays the whole of it; a wait for something that must not happen never
// uses it.
inline constexpr int kProcessAnswerMs = 60'000;

} // namespace quillmere::test
