#include "platform/apps/DesktopApplicationLauncher.h"

#include "platform/apps/DesktopEntry.h"
#include "platform/terminals/TerminalEmulators.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

#include <array>
#include <memory>
#include <utility>

namespace quillmere::platform {

namespace {

constexpr const char *kTerminalIdentifier = "com.apple.Terminal";
constexpr const char *kNeedsGio = "Opening applications needs the gio program.";

// The desktop file names an application is known by: its reverse-DNS id
// first (the XDG convention), then the names community packages use.
const std::array<std::pair<const char *, std::array<const char *, 3>>, 2> kDesktopEntries{{
    {"com.anthropic.claudefordesktop",
     {"com.anthropic.claudefordesktop.desktop", "claude-desktop.desktop", "claude.desktop"}},
    {"com.openai.codex", {"com.openai.codex.desktop", "codex-desktop.desktop", "codex.desktop"}},
}};

DesktopApplicationLauncher::Environment systemEnvironment()
{
    return {.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
            .findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); },
            .terminal = qEnvironmentVariable("TERMINAL")};
}

// Whether a desktop entry's own group lists the category and does not hide itself.
bool inCategory(const QString &path, const QString &category)
{
    const std::optional<DesktopEntry> entry = readDesktopEntry(path);
    return entry && !entry->hidden() && entry->list(QStringLiteral("Categories")).contains(category);
}

LaunchOutcome failed(QString description)
{
    return {.kind = LaunchOutcome::Kind::failed, .description = std::move(description)};
}

} // namespace

DesktopApplicationLauncher::DesktopApplicationLauncher() : m_environment(systemEnvironment()) {}

DesktopApplicationLauncher::DesktopApplicationLauncher(Environment environment) : m_environment(std::move(environment))
{
}

std::vector<DesktopApplicationLauncher::Command> DesktopApplicationLauncher::terminals() const
{
    std::vector<Command> out;
    for (const TerminalEmulator &terminal : terminalEmulators(m_environment.terminal)) {
        const QString program = m_environment.findExecutable(terminal.program);
        if (!program.isEmpty())
            out.push_back(Command{.program = program, .arguments = {}});
    }
    // Last, any installed terminal emulator's entry.
    if (const auto entry = terminalEntry())
        out.push_back(Command{.program = m_environment.findExecutable(QStringLiteral("gio")),
                              .arguments = {QStringLiteral("launch"), *entry}});
    return out;
}

std::optional<QString> DesktopApplicationLauncher::terminalEntry() const
{
    for (const QString &folder : m_environment.applicationFolders) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
            if (inCategory(dir.filePath(name), QStringLiteral("TerminalEmulator")))
                return dir.filePath(name);
    }
    return std::nullopt;
}

std::optional<QString> DesktopApplicationLauncher::desktopEntry(const QString &appIdentifier) const
{
    for (const auto &[identifier, names] : kDesktopEntries) {
        if (appIdentifier != QLatin1String(identifier))
            continue;
        for (const char *name : names) {
            for (const QString &folder : m_environment.applicationFolders) {
                const QFileInfo file(QDir(folder).filePath(QString::fromLatin1(name)));
                if (file.isFile())
                    return file.absoluteFilePath();
            }
        }
    }
    return std::nullopt;
}

std::optional<DesktopApplicationLauncher::Command>
DesktopApplicationLauncher::resolve(const QString &appIdentifier) const
{
    if (appIdentifier == QLatin1String(kTerminalIdentifier)) {
        const std::vector<Command> all = terminals();
        return all.empty() ? std::nullopt : std::optional(all.front());
    }
    const std::optional<QString> entry = desktopEntry(appIdentifier);
    if (!entry)
        return std::nullopt;
    // An empty program when gio is missing: the entry exists but cannot be
    // started, which is a failure, not a missing application.
    return Command{.program = m_environment.findExecutable(QStringLiteral("gio")),
                   .arguments = {QStringLiteral("launch"), *entry}};
}

QCoro::Task<LaunchOutcome> DesktopApplicationLauncher::openTerminal()
{
    const std::vector<Command> all = terminals();
    if (all.empty())
        co_return LaunchOutcome{.kind = LaunchOutcome::Kind::notInstalled, .description = {}};
    QString why;
    for (const Command &command : all) {
        // The terminal is the application itself: it must outlive the app.
        QProcess process;
        process.setProgram(command.program);
        process.setArguments(command.arguments);
        process.setWorkingDirectory(QDir::homePath());
        process.setStandardInputFile(QProcess::nullDevice());
        if (!command.program.isEmpty() && process.startDetached())
            co_return LaunchOutcome{};
        why = command.program.isEmpty() ? QString::fromLatin1(kNeedsGio) : process.errorString();
    }
    co_return failed(why);
}

QCoro::Task<LaunchOutcome> DesktopApplicationLauncher::open(QString appIdentifier)
{
    if (appIdentifier == QLatin1String(kTerminalIdentifier))
        co_return co_await openTerminal();
    const std::optional<Command> command = resolve(appIdentifier);
    if (!command)
        co_return LaunchOutcome{.kind = LaunchOutcome::Kind::notInstalled, .description = {}};
    if (command->program.isEmpty())
        co_return failed(QString::fromLatin1(kNeedsGio));

    auto process = std::make_unique<QProcess>();
    process->setProgram(command->program);
    process->setArguments(command->arguments);
    process->setWorkingDirectory(QDir::homePath());
    process->setStandardInputFile(QProcess::nullDevice());
    // gio starts the entry's program on its own and exits; its exit status
    // and message are how a broken entry is reported.
    process->setProcessChannelMode(QProcess::MergedChannels);
    if (!co_await qCoro(*process).start())
        co_return failed(process->errorString());
    if (!co_await qCoro(*process).waitForFinished(std::chrono::seconds(10))) {
        // Still starting: let it run, and go once it ends.
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        co_return LaunchOutcome{};
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        const QString message = QString::fromLocal8Bit(process->readAll()).trimmed();
        co_return failed(message.isEmpty() ? process->errorString() : message);
    }
    co_return LaunchOutcome{};
}

} // namespace quillmere::platform
