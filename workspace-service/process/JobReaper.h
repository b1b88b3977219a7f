#pragma once

#include <csignal>

namespace quillmere::workspace {

// What the service sends a job's reaper to end the job and everything it
// started, at once.
inline constexpr int kEndJob = SIGUSR1;

// The first argument that makes this executable a job's reaper rather than
// what it otherwise is: "<exe> --quillmere-job-reaper <lifeline fd>
// <program> <arguments>…". The reaper runs before main() (a constructor of
// this library), so every program that can start a job can also be its
// reaper, the service and the tests alike.
//
// As the reaper, the process becomes a child subreaper and forks the
// program in a process group of its own below it, so every process the
// program starts stays below the reaper whatever it does (a session of its
// own, a daemon's double fork, its run marker dropped). The reaper forwards
// SIGTERM, SIGINT, SIGHUP and SIGQUIT to the program's group; when the
// program ends, when kEndJob comes, or when the service is gone (end of
// file on the lifeline), it kills every process left below it, reaps them
// all, and ends as the program ended (its status, or its signal).
inline constexpr const char *kJobReaperFlag = "--quillmere-job-reaper";

} // namespace quillmere::workspace
