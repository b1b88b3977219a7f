#pragma once

// The time texts of the shared task records (a revision's `savedAt`, an
// activity entry's or a comment's `createdAt`) stay text; they are read only
// to be shown.

#include "pairwell/json/Dates.h"

#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// ISO 8601 as the workspace service writes it, with or without fractional
// seconds; the zone is "Z" or an offset with or without a colon. None when the
// text names no instant.
std::optional<json::SystemTime> parseTaskTime(std::string_view text);

// The time in the user's time zone and locale, abbreviated date and short
// time ("Dec 14, 2026 at 5:44 AM"); the text unchanged when it does not parse.
std::string taskTimeLabel(std::string_view text);

} // namespace pairwell
