#pragma once

#include <string>

namespace quillmere::task {

// A time in seconds as minutes and two-digit seconds ("62:05"); "0:00" for
// a time that is not finite, negative or too large to count.
std::string videoClock(double seconds);

} // namespace quillmere::task
