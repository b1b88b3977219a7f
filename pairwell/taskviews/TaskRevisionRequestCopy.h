#pragma once

// The texts revision requests share: the task comments view and the send
// sheet name them the same way.
namespace pairwell::TaskRevisionRequestCopy {

inline constexpr const char *heading = "Revision requests";
inline constexpr const char *field = "Revision request";
inline constexpr const char *add = "Add revision request";
inline constexpr const char *send = "Send revision request";
inline constexpr const char *example = "For example, add a retry test and report what passed.";

} // namespace pairwell::TaskRevisionRequestCopy
