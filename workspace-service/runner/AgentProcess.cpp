#include "workspace-service/runner/AgentProcess.h"

#include "workspace-service/process/ProcessGroup.h"

#include <array>
#include <csignal>
#include <string_view>

namespace quillmere::workspace {

namespace {

constexpr std::size_t kStderrTail = 4096;

bool appOwn(const QString &name)
{
    static constexpr std::array<std::string_view, 6> kQtPrefixes{"QT_",   "QTWEBENGINE_", "QML_",
                                                                 "QML2_", "QSG_",         "QV4_"};
    const std::string n = name.toStdString();
    for (const auto prefix : kQtPrefixes)
        if (n.starts_with(prefix))
            return true;
    if (!n.starts_with("QUILLMERE_"))
        return n == "PWD" || n == "OLDPWD";
    // The app's own: its profile, preview switches and development gates.
    return n == "QUILLMERE_PROFILE" || n == kRunMarker || n.ends_with("_PREVIEW") || n.starts_with("QUILLMERE_NATIVE_")
           || n.starts_with("QUILLMERE_DEVELOPMENT_") || n.starts_with("QUILLMERE_LOCAL_")
           || n == "QUILLMERE_PRIVATE_KEYRING";
}

} // namespace

QProcessEnvironment agentEnvironment(const QProcessEnvironment &user,
                                     const std::map<std::string, std::string> &additions)
{
    QProcessEnvironment env;
    for (const QString &name : user.keys())
        if (!appOwn(name))
            env.insert(name, user.value(name));
    for (const auto &[name, value] : additions)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    return env;
}

AgentProcess::AgentProcess(QObject *parent) : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { Q_EMIT output(m_process.readAllStandardOutput()); });
    connect(&m_process, &QProcess::readyReadStandardError, this, &AgentProcess::readError);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Whatever is still in the pipes belongs before the exit.
        if (const QByteArray rest = m_process.readAllStandardOutput(); !rest.isEmpty())
            Q_EMIT output(rest);
        readError();
        Q_EMIT exited(code, status == QProcess::CrashExit);
    });
}

AgentProcess::~AgentProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        signalGroup(SIGKILL);
        m_process.waitForFinished(2000);
    }
}

bool AgentProcess::start(const Launch &launch)
{
    std::filesystem::create_directories(launch.logPath.parent_path());
    m_log = std::make_unique<AgentLog>(launch.logPath);
    startInOwnGroup(m_process);
    QStringList args;
    for (const auto &a : launch.arguments)
        args << QString::fromStdString(a);
    m_process.setProcessEnvironment(launch.environment);
    m_process.setWorkingDirectory(QString::fromStdString(launch.workingDirectory));
    m_process.start(QString::fromStdString(launch.program), args);
    if (!m_process.waitForStarted(10'000)) {
        m_error = m_process.errorString().toStdString();
        return false;
    }
    m_pid = m_process.processId();
    return true;
}

void AgentProcess::write(std::string_view line)
{
    std::string out(line);
    out.push_back('\n');
    m_process.write(out.data(), qint64(out.size()));
}

void AgentProcess::closeInput()
{
    m_process.closeWriteChannel();
}

void AgentProcess::signalGroup(int signal)
{
    workspace::signalGroup(m_pid, signal);
}

bool AgentProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool AgentProcess::waitForExit(int ms)
{
    return !running() || m_process.waitForFinished(ms);
}

void AgentProcess::readError()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    if (m_log)
        m_log->append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    m_stderrTail.append(bytes.constData(), std::size_t(bytes.size()));
    if (m_stderrTail.size() > kStderrTail)
        m_stderrTail.erase(0, m_stderrTail.size() - kStderrTail);
}

} // namespace quillmere::workspace
