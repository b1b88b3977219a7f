#include "workspace-service/git/Git.h"

#include "workspace-service/git/FilterDrivers.h"

#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <string_view>

namespace quillmere::workspace {

namespace {

using Overrides = std::vector<std::pair<std::string, std::string>>;

// Set for every command. Turning submodule recursion off keeps commands in
// this repository, whose filters are the ones read here.
constexpr std::array<std::string_view, 4> kFixedConfig{
    "core.hooksPath=/dev/null",
    "core.fsmonitor=false",
    "diff.external=",
    "submodule.recurse=false",
};

// Subcommands that would run external diff programs or textconv filters,
// and the switches that turn them off.
struct ContentSwitches
{
    std::string_view subcommand;
    bool extDiff;
};
constexpr std::array<ContentSwitches, 5> kContentSwitches{{
    {"diff", true},
    {"log", true},
    {"show", true},
    {"blame", false},
    {"grep", false},
}};

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The service's environment without git's own variables: an inherited
// GIT_DIR, GIT_CONFIG_PARAMETERS or GIT_EXTERNAL_DIFF must not steer it.
QProcessEnvironment gitEnvironment(const GitCommand &command, const Overrides &overrides)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("GIT_")))
            env.remove(name);
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    // Nobody is there to answer a prompt or edit a message.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    // Git's messages reach the user word for word; one language for all.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (command.access == GitAccess::read)
        env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // Through the environment rather than -c: a driver's name may hold "=",
    // which -c would split at.
    std::size_t i = 0;
    for (const auto *list : {&overrides, &command.config})
        for (const auto &[key, value] : *list) {
            env.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(i), text(key));
            env.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i), text(value));
            ++i;
        }
    env.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(i));
    for (const auto &[name, value] : command.environment)
        env.insert(text(name), text(value));
    return env;
}

// Each driver the configuration defines gets empty commands, which are no
// filter at all, and is not "required", which would fail the command for
// want of one.
Overrides filterOverrides(std::string_view configKeys)
{
    Overrides out;
    for (const auto &name : filterDriverNames(configKeys)) {
        for (const char *key : {"clean", "smudge", "process"})
            out.emplace_back("filter." + name + "." + key, "");
        out.emplace_back("filter." + name + ".required", "false");
    }
    return out;
}

std::string trimmed(const QByteArray &bytes)
{
    return bytes.trimmed().toStdString();
}

// "30 seconds", "2 minutes", "1 second".
std::string durationText(std::chrono::milliseconds time)
{
    using namespace std::chrono;
    const auto count = [](long long n, const char *one, const char *many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (time >= minutes(1) && time % minutes(1) == milliseconds(0))
        return count(duration_cast<minutes>(time).count(), "minute", "minutes");
    if (time >= seconds(1))
        return count(duration_cast<seconds>(time).count(), "second", "seconds");
    return count(time.count(), "millisecond", "milliseconds");
}

} // namespace

std::string GitResult::failure() const
{
    switch (ending) {
    case CommandResult::Ending::exited:
    case CommandResult::Ending::crashed:
        return errors.empty() ? "Git gave no reason." : errors;
    case CommandResult::Ending::notStarted:
        return errors.empty() ? "Git could not be started." : errors;
    case CommandResult::Ending::timedOut:
        return "Git didn’t finish within " + durationText(timeout) + ", so Quillmere stopped it.";
    case CommandResult::Ending::outputTooLarge:
        return "Git’s answer was longer than Quillmere reads.";
    case CommandResult::Ending::abandoned:
        return "The workspace service is ending.";
    }
    return errors;
}

Git::Git(std::vector<std::filesystem::path> toolFolders) : m_toolFolders(std::move(toolFolders)) {}

std::optional<std::filesystem::path> Git::executable() const
{
    QStringList folders;
    for (const auto &folder : m_toolFolders)
        if (folder.is_absolute())
            folders << text(folder.string());
    QString found = folders.isEmpty() ? QString() : QStandardPaths::findExecutable(QStringLiteral("git"), folders);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (found.isEmpty())
        return std::nullopt;
    return std::filesystem::path(found.toStdString());
}

std::vector<std::string> Git::safeArguments(const GitCommand &command)
{
    std::vector<std::string> args;
    for (const std::string_view setting : kFixedConfig)
        args.insert(args.end(), {"-c", std::string(setting)});
    if (command.workTree)
        args.push_back("--work-tree=" + command.workTree->string());
    // No pager either: nothing reads git's output but the service.
    args.insert(args.end(), {"--no-pager", "-C", command.folder.string()});
    if (command.arguments.empty())
        return args;
    args.push_back(command.arguments.front());
    for (const auto &content : kContentSwitches)
        if (command.arguments.front() == content.subcommand) {
            if (content.extDiff)
                args.push_back("--no-ext-diff");
            args.push_back("--no-textconv");
        }
    args.insert(args.end(), command.arguments.begin() + 1, command.arguments.end());
    return args;
}

QCoro::Task<GitResult> Git::runOnce(const std::filesystem::path &program, const GitCommand &command,
                                    const Overrides &overrides)
{
    CommandSpec spec{.program = text(program.string()),
                     .arguments = {},
                     .workingDirectory = text(command.folder.string()),
                     .environment = gitEnvironment(command, overrides),
                     .input = QByteArray::fromStdString(command.input),
                     .timeout = command.timeout,
                     .outputCap = command.outputCap};
    for (const auto &arg : safeArguments(command))
        spec.arguments << text(arg);
    const CommandResult done = co_await m_runner.run(std::move(spec));
    if (done.ending == CommandResult::Ending::abandoned)
        throw ServiceEnding{};
    // Qt's reason for a failed start names system calls, not what the user can do.
    co_return GitResult{.ending = done.ending,
                        .exitCode = done.exitCode,
                        .output = done.output.toStdString(),
                        .errors = done.ending == CommandResult::Ending::notStarted ? "" : trimmed(done.errors),
                        .timeout = command.timeout};
}

QCoro::Task<GitResult> Git::run(GitCommand command)
{
    const auto program = executable();
    if (!program)
        co_return GitResult{.ending = CommandResult::Ending::notStarted,
                            .exitCode = -1,
                            .output = {},
                            .errors = "Git isn’t installed on this computer.",
                            .timeout = command.timeout};
    // Filter drivers have names of the repository's choosing, so each one
    // defined anywhere is named and turned off. Read for every command: the
    // configuration may have changed since the last.
    const GitCommand listDrivers{.arguments = {"config", "-z", "--name-only", "--get-regexp", "^filter\\."},
                                 .folder = command.folder,
                                 .access = GitAccess::read,
                                 .timeout =
                                     std::min<std::chrono::milliseconds>(command.timeout, std::chrono::seconds(30)),
                                 .outputCap = 1024 * 1024,
                                 .environment = command.environment};
    const Overrides none;
    const GitResult drivers = co_await runOnce(*program, listDrivers, none);
    // 1: no driver defined. Anything else: the configuration does not read,
    // and the command would not run with it either.
    if (!drivers.ok() && !(drivers.ending == CommandResult::Ending::exited && drivers.exitCode == 1))
        co_return drivers;
    const Overrides overrides = filterOverrides(drivers.output);
    co_return co_await runOnce(*program, command, overrides);
}

} // namespace quillmere::workspace
