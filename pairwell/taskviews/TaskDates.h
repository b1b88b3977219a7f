#pragma once

// The time texts of the shared task records (a revision's `savedAt`, an
// activity entry's or a comment's `createdAt`) stay text; they are read only
// to be shown.

#include <string>
#include <string_view>

namespace pairwell {

// The time in the user's time zone and locale, abbreviated date and short
// time ("Dec 14, 2026 at 5:44 AM"); the text unchanged when
// `TaskCreationOrder::date` reads no instant from it.
std::string taskTimeLabel(std::string_view text);

} // namespace pairwell
