#include "tests/workspace-service/agents/AdapterDriver.h"

#include "tests/support/Deadlines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::agents::test {

AdapterDriver::~AdapterDriver()
{
    if (m_pid > 0)
        killGroup(SIGKILL);
}

bool AdapterDriver::start(const RunSetup &setup, const QProcessEnvironment &env)
{
    const ProcessLaunch launch = m_adapter->start(setup);
    for (const auto &file : launch.files) {
        const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, file.contents.data(), file.contents.size()) != ssize_t(file.contents.size()))
            return false;
        ::close(fd);
    }
    QProcessEnvironment full = env;
    for (const auto &[name, value] : launch.environment)
        full.insert(QString::fromStdString(name), QString::fromStdString(value));
    m_process.setProcessEnvironment(full);
    m_process.setWorkingDirectory(QString::fromStdString(launch.workingDirectory));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    QObject::connect(&m_process, &QProcess::finished, [this](int code, QProcess::ExitStatus status) { finished(code, status); });
    QStringList args;
    for (const auto &a : launch.arguments)
        args << QString::fromStdString(a);
    // The agent is looked up on the run's PATH, not on the test's own.
    QString program = QString::fromStdString(launch.program);
    if (!program.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program, full.value(QStringLiteral("PATH")).split(QLatin1Char(':')));
    m_process.start(program, args);
    if (!m_process.waitForStarted(quillmere::test::kProcessAnswerMs))
        return false;
    m_pid = m_process.processId();
    AdapterOutput first;
    first.writes = launch.stdinLines;
    first.closeInput = launch.closeInput;
    apply(std::move(first));
    return true;
}

void AdapterDriver::apply(AdapterOutput out)
{
    for (auto &s : out.runSignals)
        m_signals.push_back(std::move(s));
    for (const auto &line : out.writes) {
        m_written.push_back(line);
        const std::string bytes = line + "\n";
        m_process.write(bytes.data(), qint64(bytes.size()));
    }
    if (out.closeInput)
        m_process.closeWriteChannel();
}

void AdapterDriver::read()
{
    const QByteArray bytes = m_process.readAllStandardOutput();
    apply(m_adapter->onBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

void AdapterDriver::finished(int code, QProcess::ExitStatus status)
{
    read();
    apply(m_adapter->onEnd());
    const QByteArray err = m_process.readAllStandardError();
    std::string tail = err.right(2000).trimmed().toStdString();
    apply(m_adapter->onExit(ProcessExit{.code = code, .crashed = status == QProcess::CrashExit, .stderrTail = tail}));
    m_exited = true;
}

bool AdapterDriver::waitFor(const std::function<bool(const std::vector<RunSignal> &)> &done,
                            std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!done(m_signals)) {
        if (m_exited || timer.elapsed() > limit.count())
            return done(m_signals);
        m_process.waitForReadyRead(50);
        QCoreApplication::processEvents();
    }
    return true;
}

bool AdapterDriver::waitForExit(std::chrono::milliseconds limit)
{
    return waitFor([this](const auto &) { return m_exited; }, limit);
}

void AdapterDriver::killGroup(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(-pid_t(m_pid), signal);
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(5000);
}

bool AdapterDriver::groupAlive() const
{
    // Zombies do not count: an orphaned grandchild may wait for a slow reaper.
    if (m_pid <= 0)
        return false;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const auto close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == m_pid)
            return true;
    }
    return false;
}

} // namespace quillmere::agents::test
