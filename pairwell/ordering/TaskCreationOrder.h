#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace pairwell::TaskCreationOrder {

// Millisecond instants: the precision of the service's timestamps, and a
// range wide enough for any four-digit year.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Earlier than any real timestamp: 0001-01-01T00:00:00Z. A missing instant
// counts as this wherever lists are ordered.
inline constexpr Instant kDistantPast{std::chrono::milliseconds(-62'135'596'800'000)};

// Reads a service timestamp: "2025-03-01T09:30:00.123Z" or without the
// fraction, with "Z" or a numeric offset ("+0100", also "+01:00"). A date
// alone, a space for the "T", or a time without a zone names no instant.
std::optional<Instant> date(std::string_view text);

// Whether the first task comes before the other: urgent tasks first, then the
// newer creation first. None when they tie (the caller breaks the tie).
std::optional<bool> precedes(bool urgent, std::optional<Instant> createdAt, bool otherUrgent,
                             std::optional<Instant> otherCreatedAt);

} // namespace pairwell::TaskCreationOrder
