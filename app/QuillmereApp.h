#pragma once

namespace quillmere {

// The process entry: picks the launch mode from the arguments, then runs the
// daily backup, the hidden relaunch, or the window app. Returns the exit
// status.
int runQuillmere(int argc, char **argv);

} // namespace quillmere
