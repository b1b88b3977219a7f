#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <vector>

namespace quillmere::workspace {

// One command the service runs to its end, its output kept in memory.
struct CommandSpec
{
    QString program; // an absolute path; nothing is looked up and no shell runs
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
    // Written to its standard input, which is then closed.
    QByteArray input;
    std::chrono::milliseconds timeout = std::chrono::minutes(1);
    // Standard output beyond this ends the command.
    qsizetype outputCap = 16 * 1024 * 1024;
};

struct CommandResult
{
    enum class Ending { exited, crashed, notStarted, timedOut, outputTooLarge, abandoned };

    Ending ending = Ending::notStarted;
    int exitCode = -1;
    QByteArray output;
    // The end of its standard error (the last 64 KiB).
    QByteArray errors;

    bool succeeded() const { return ending == Ending::exited && exitCode == 0; }
};

// Runs commands while the event loop goes on. Each runs in a process group
// of its own (see startInOwnGroup); when it ends, however it ends, the whole
// group is killed, so nothing it started outlives it.
class CommandRunner : public QObject
{
public:
    explicit CommandRunner(QObject *parent = nullptr);
    // Commands still running are killed, and their callers resume at once
    // with `abandoned`: whatever waited on them must not go on.
    ~CommandRunner() override;

    QCoro::Task<CommandResult> run(CommandSpec spec);

private:
    class Job;
    std::vector<QPointer<Job>> m_jobs;
};

} // namespace quillmere::workspace
