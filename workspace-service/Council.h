#pragma once

// The Agent Council's review: the one place that turns a council's input
// into exactly what its advisers would receive, so a preview and the start
// that presents its fingerprint are built the same way.

#include "service/records/AgentTools.h"
#include "workspace-service/Context.h"

namespace quillmere::workspace {

inline constexpr std::size_t kCouncilQuestionLimit = 2500; // UTF-16 units
inline constexpr std::size_t kCouncilFileLimit = 2;
inline constexpr std::size_t kCouncilFileTextLimit = 65536; // bytes per file

// The review of a council's input ("native_task_council_preview"'s nine
// keys): checks it against the task and the installed agents and gives
// what would be shared, with its fingerprint.
council::Review buildCouncilReview(Ctx &ctx, const Input &in);

} // namespace quillmere::workspace
