#pragma once

#include <cstddef>
#include <sys/types.h>

namespace quillmere::workspace {

// The service as the child subreaper of everything it starts. Each job's
// reaper keeps the job's processes below itself (see becomeJobReaper); the
// service is the backstop for a reaper killed from outside (by the job
// itself, say): what was below it then comes to the service instead of
// init, and the service ends it. A process the service adopted is one of
// its children that it did not start as a job and did not keep.

// Makes this process a child subreaper; false where the kernel refuses.
// Only the service's own process does this.
bool becomeSubreaper();
bool isSubreaper();

// A job's reaper that started or ended (QProcess's child, by its pid).
void noteStartedChild(pid_t pid);
void noteEndedChild(pid_t pid);
// A process the service started detached (a terminal): it comes to the
// service as its launcher exits, and is ours to reap, never to end.
void keepAdopted(pid_t pid);

// Kills every adopted process and reaps those that ended, kept ones
// included; nothing when this process is not a subreaper. Returns how many
// it killed.
std::size_t endAdopted();
// The same a moment later, on the calling thread's event loop: once the
// keeper of a command that ended has ended too. Calls close together make
// one sweep.
void sweepAdoptedSoon();

} // namespace quillmere::workspace
