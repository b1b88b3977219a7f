#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QProcess;

namespace quillmere::workspace {

// Makes `process` start in a process group of its own, killed with the
// service (PR_SET_PDEATHSIG, also when the service died while it was being
// started). It stays in the service's session: a session of its own would
// also be a scheduling group of its own (the kernel's autogroup), and on a
// busy machine the kernel left such new groups waiting for seconds, the
// service with them, since QProcess holds the service until the exec. What
// it starts in turn stays in its group, and a keeper in that group kills the
// whole group when the service goes, however it goes. With `stdoutFd`, the child's standard output is that descriptor
// (a pipe the caller reads itself) instead of QProcess's channel. Call before
// start().
void startInOwnGroup(QProcess &process, int stdoutFd = -1);

// Signals the whole group a process started by startInOwnGroup leads: the
// process and everything it started that did not leave the group.
void signalGroup(qint64 leader, int signal);

// Makes `process` a job with a reaper of its own (see kJobReaperFlag): start
// it with jobProgram() and jobArguments(). QProcess's child, in a group of
// its own and killed with the service, becomes the reaper, and the program
// runs below it, so whatever the program starts ends with the job, however
// it left the program's group: when the program ends, when the job is
// killed, and when the service goes. With `stdoutFd`, the program's standard
// output is that descriptor (a pipe the caller reads itself). Call before
// start().
void startAsJob(QProcess &process, int stdoutFd = -1);
// What QProcess starts for a job: this executable, as the reaper of
// `program` (an absolute path) run with `arguments`. Empty where /proc does
// not offer it: no job can have a reaper there.
QString jobProgram();
QStringList jobArguments(const QString &program, const QStringList &arguments);
// Signals a job by its reaper (QProcess's pid): SIGKILL ends the program and
// everything below the reaper; other signals reach the program's group.
void signalJob(qint64 reaper, int signal);

// Lets go of the terminal the service was started from, if any: what it
// starts shares its session, and must not read the user's keys nor write
// to the screen through /dev/tty. Call first thing, before any thread.
void leaveControllingTerminal();

// Inside the process group layer: the read end of the pipe that reaches end
// of file when the service is gone, and the bookkeeping of the service's
// children.
int serviceLifeline();
void noteChildren(QProcess &process);

} // namespace quillmere::workspace
