#pragma once

#include <sys/types.h>

namespace quillmere::workspace {

// The keeper of a process group: a child of the group's leader, in its
// group, holding nothing but the lifeline (the read end of the pipe that
// reaches end of file when the service is gone). The leader itself dies with
// the service (its parent-death signal); what it started, in its group,
// would live on. The keeper ends it all when the service goes, and ends
// quietly when the leader ends on its own. The group's stop signals are the
// owner's business.
//
// It runs as a program of its own (quillmere-group-keeper, beside the
// service), so that a command's start copies nothing of the service; a clone
// of the leader runs it where that program cannot be started.
[[noreturn]] void keepGroup(int lifeline, pid_t leader);

// The keeper program's name, beside the service's executable.
inline constexpr const char *kGroupKeeperName = "quillmere-group-keeper";

} // namespace quillmere::workspace
