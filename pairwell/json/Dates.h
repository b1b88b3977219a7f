#pragma once

#include "pairwell/json/Json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell::json {

// The three date forms on the wire: seconds since 2001-01-01T00:00:00Z (a
// double, fraction kept), milliseconds since 1970 (a number), and ISO 8601
// text as the workspace service writes it.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

using SystemTime = std::chrono::system_clock::time_point;

double secondsSince2001(SystemTime t);
SystemTime fromSecondsSince2001(double seconds);
double millisecondsSince1970(SystemTime t);
SystemTime fromMillisecondsSince1970(double millis);

// "2026-12-14T05:44:11.123Z": UTC, milliseconds, as the service writes it.
std::string formatIso8601(SystemTime t);
// Strict: date, "T", time with optional fraction, and a zone ("Z" or ±hh:mm);
// text without a zone names no instant and gives none.
std::optional<SystemTime> parseIso8601(std::string_view text);

} // namespace pairwell::json
