#pragma once

#include <QtGlobal>

class QProcess;

namespace quillmere::workspace {

// Makes `process` start in a session and process group of its own, killed
// with the service (PR_SET_PDEATHSIG, also when the service died while it
// was being started). What it starts in turn stays in its group, and a
// keeper in that group kills the whole group when the service goes, however
// it goes. With `stdoutFd`, the child's standard output is that descriptor
// (a pipe the caller reads itself) instead of QProcess's channel. Call before
// start().
void startInOwnGroup(QProcess &process, int stdoutFd = -1);

// Signals the whole group a process started by startInOwnGroup leads: the
// process and everything it started that did not leave the group.
void signalGroup(qint64 leader, int signal);

} // namespace quillmere::workspace
