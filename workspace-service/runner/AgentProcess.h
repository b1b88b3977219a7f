#pragma once

#include "workspace-service/runner/AgentLog.h"

#include <QObject>
#include <QProcess>
#include <QSocketNotifier>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::workspace {

// The environment an agent runs with: the user's own, less the app's and
// Qt's variables, plus the run's additions. HOME, PATH, USER, LANG, the XDG
// folders, TERM, proxies and the agents' sign-in and key variables pass, so a
// signed-in user stays signed in.
QProcessEnvironment agentEnvironment(const QProcessEnvironment &user,
                                     const std::map<std::string, std::string> &additions);

// The variable every process of a run inherits, so that processes a crashed
// service left behind can be found and ended at the next start.
inline constexpr const char *kRunMarker = "QUILLMERE_RUN_ID";

// One agent's process: a job of its own (see startInOwnGroup), ended with
// everything it started when it ends, when it is killed and when the service
// goes; stdout handed up as it arrives, stderr appended to the run's log.
// Its stdout is a pipe of our own rather than QProcess's, which reads all it
// can: while the reader pauses it, the pipe fills and the agent waits.
class AgentProcess : public QObject
{
    Q_OBJECT
public:
    struct Launch
    {
        std::string program; // an absolute path
        std::vector<std::string> arguments;
        std::string workingDirectory;
        QProcessEnvironment environment;
        std::filesystem::path logPath;
    };

    explicit AgentProcess(QObject *parent = nullptr);
    ~AgentProcess() override;

    // False when the program could not be started; error() says why.
    bool start(const Launch &launch);
    const std::string &error() const { return m_error; }

    void write(std::string_view line); // a newline is added
    void closeInput();
    // Whether stdout is read. Paused, the agent blocks once the pipe is full,
    // so what it writes waits in the kernel rather than in our memory.
    void setReading(bool reading);
    // Signals the agent's group; SIGKILL ends the agent and everything it
    // started, however it left the group (see signalGroup).
    void signalGroup(int signal);
    bool running() const;
    // Waits up to `ms` for the process to end, without the event loop.
    bool waitForExit(int ms);
    // Without the event loop: writes what waits for the agent's stdin, then
    // waits up to `ms` for output and hands up what came (even while reading
    // is paused). False once the output has ended.
    bool waitForOutput(int ms);
    qint64 pid() const { return m_pid; }
    // The last bytes the agent wrote on stderr, for a failure's summary.
    std::string stderrTail() const { return m_stderrTail; }

Q_SIGNALS:
    void output(const QByteArray &bytes);
    // The agent closed its stdout, all of which was handed up before; it may
    // still be running.
    void outputEnded();
    void exited(int code, bool crashed);

private:
    // Reads up to `budget` bytes of stdout that are there, stopping while
    // reading is paused unless `paused` says to read all the same; false
    // once the stream ended.
    bool readOutput(std::size_t budget, bool paused);
    void closeOutput();
    void readError();

    QProcess m_process;
    int m_stdout = -1; // the read end of the agent's stdout
    QSocketNotifier *m_stdoutNotifier = nullptr;
    std::unique_ptr<AgentLog> m_log;
    std::string m_error;
    std::string m_stderrTail;
    qint64 m_pid = 0;
    bool m_reaped = false; // started below a reaper of its own
};

} // namespace quillmere::workspace
