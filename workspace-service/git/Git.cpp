#include "workspace-service/git/Git.h"

#include "pairwell/json/Utf8.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/git/FilterDrivers.h"
#include "workspace-service/git/RepositorySettings.h"
#include "workspace-service/git/RepositoryView.h"
#include "workspace-service/git/UserGitSettings.h"

#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <string_view>

namespace quillmere::workspace {

namespace {

// Git's listing of the user's and the repository's settings may take this
// much; past it no command runs. (Each of the repository's files holds at
// most 1 MiB, which the listing writes longer.)
constexpr qsizetype kConfigCap = 4 * 1024 * 1024;

// Set for every command. Submodules are never entered: recursion is off, a
// nested checkout's own files are not compared (so its configuration,
// whose filters are not the ones read here, is never read), a gitlink's
// change is shown as one, and a push pushes nothing but its own refs.
// Signatures are never checked, so no signing program runs for a read.
// No automatic upkeep either: git runs it in the background, where it would
// outlive the request and the view of the repository it was started with.
constexpr std::array<std::string_view, 11> kFixedConfig{
    "core.hooksPath=/dev/null",
    "core.fsmonitor=false",
    "diff.external=",
    "submodule.recurse=false",
    "diff.ignoreSubmodules=dirty",
    "diff.submodule=short",
    "push.recurseSubmodules=no",
    "status.submoduleSummary=false",
    "log.showSignature=false",
    "maintenance.auto=false",
    "gc.auto=0",
};

// For every command but one that reaches a remote: no transport at all, so
// nothing a read or a local command does reaches the network (a partial
// clone's lazy fetch from its promisor remote).
constexpr std::array<std::string_view, 9> kNoTransport{
    "protocol.allow=never",     "protocol.file.allow=never", "protocol.git.allow=never",
    "protocol.ssh.allow=never", "protocol.http.allow=never", "protocol.https.allow=never",
    "protocol.ftp.allow=never", "protocol.ftps.allow=never", "protocol.ext.allow=never",
};

// Switches after a subcommand: external diff programs and textconv filters
// off, and nested checkouts left alone whatever the repository's own
// .gitmodules says (its "ignore" wins over the setting above, not over
// the switch).
struct SubcommandSwitches
{
    std::string_view subcommand;
    std::array<std::string_view, 3> switches;
};
constexpr std::array<SubcommandSwitches, 6> kSwitches{{
    {"diff", {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"}},
    {"status", {"--ignore-submodules=dirty", {}, {}}},
    {"log", {"--no-ext-diff", "--no-textconv", {}}},
    {"show", {"--no-ext-diff", "--no-textconv", {}}},
    {"blame", {"--no-textconv", {}, {}}},
    {"grep", {"--no-textconv", {}, {}}},
}};

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The service's environment without git's own variables: an inherited
// GIT_DIR, GIT_CONFIG_PARAMETERS or GIT_EXTERNAL_DIFF must not steer it.
QProcessEnvironment gitEnvironment(const GitCommand &command, const CommandPins &pins)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("GIT_")))
            env.remove(name);
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    // Nobody is there to answer a prompt or edit a message.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    env.insert(QStringLiteral("GIT_SEQUENCE_EDITOR"), QStringLiteral("true"));
    // Git's messages reach the user word for word; one language for all.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (command.access == GitAccess::read)
        env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    if (command.view)
        for (const auto &[name, value] : command.view->environment())
            env.insert(text(name), text(value));
    // Through the environment rather than -c: a driver's name may hold "=",
    // which -c would split at.
    std::size_t i = 0;
    const std::vector<std::pair<std::string, std::string>> none;
    for (const auto *list : {&pins.config, command.view ? &command.view->namedFiles() : &none, &command.config})
        for (const auto &[key, value] : *list) {
            env.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(i), text(key));
            env.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i), text(value));
            ++i;
        }
    env.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(i));
    for (const auto &[name, value] : pins.environment)
        env.insert(text(name), text(value));
    for (const auto &[name, value] : command.environment)
        env.insert(text(name), text(value));
    return env;
}

// Each filter driver defined anywhere (its name is of the repository's
// choosing) gets empty commands, which are no filter at all, and is not
// "required", which would fail the command for want of one; then the
// user's own programs. A command that does not reach a remote also has
// off each transport the user's own settings allow by name (which would
// win over protocol.allow).
CommandPins pinsFor(const std::vector<ScopedEntry> &entries, bool reachesRemote)
{
    std::string filterKeys;
    CommandPins out;
    for (const ScopedEntry &e : entries) {
        if (e.key.starts_with("filter."))
            filterKeys += e.key + '\0';
        else if (!reachesRemote && e.key.starts_with("protocol.") && e.key.ends_with(".allow")
                 && e.key != "protocol.allow")
            out.config.emplace_back(e.key, "never");
    }
    for (const auto &name : filterDriverNames(filterKeys)) {
        for (const char *key : {"clean", "smudge", "process"})
            out.config.emplace_back("filter." + name + "." + key, "");
        out.config.emplace_back("filter." + name + ".required", "false");
    }
    CommandPins user = pinnedUserSettings(entries);
    out.config.insert(out.config.end(), user.config.begin(), user.config.end());
    out.environment = std::move(user.environment);
    return out;
}

// The last line git wrote, for a failure it explains on its standard
// output alone ("nothing to commit, working tree clean").
std::string lastLine(std::string_view output)
{
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.remove_suffix(1);
    const std::size_t start = output.find_last_of('\n');
    std::string line(output.substr(start == std::string_view::npos ? 0 : start + 1));
    constexpr std::size_t kMaxLine = 1000;
    // Cut in place: g++ 12 at -O2 warns (wrongly) on a copy of the head
    // joined to the mark.
    if (line.size() > kMaxLine) {
        line.resize(kMaxLine);
        line += "…";
    }
    return line;
}

// A word for a shell: in single quotes, each quote of its own written '\''.
std::string shellWord(std::string_view word)
{
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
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
        if (!errors.empty())
            return errors;
        if (const std::string said = lastLine(output); !said.empty())
            return said;
        return "Git gave no reason.";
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

Git::Git(std::vector<std::filesystem::path> toolFolders, std::filesystem::path scratch)
    : m_toolFolders(std::move(toolFolders)), m_scratch(std::move(scratch))
{
}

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
    // Each of git's own transports by name too: a repository setting for one
    // (refused, but perhaps written after the settings were read) would
    // win over protocol.allow.
    if (!command.reachesRemote)
        for (const std::string_view setting : kNoTransport)
            args.insert(args.end(), {"-c", std::string(setting)});
    // No pager either: nothing reads git's output but the service.
    args.insert(args.end(), {"--no-pager", "-C", command.folder.string()});
    if (command.arguments.empty())
        return args;
    args.push_back(command.arguments.front());
    for (const auto &[subcommand, switches] : kSwitches)
        if (command.arguments.front() == subcommand)
            for (const std::string_view s : switches)
                if (!s.empty())
                    args.emplace_back(s);
    args.insert(args.end(), command.arguments.begin() + 1, command.arguments.end());
    return args;
}

std::string Git::localReceivePack() const
{
    return shellWord(executable().value_or("git").string())
           + " -c core.hooksPath=/dev/null -c receive.denyCurrentBranch=refuse -c core.alternateRefsCommand=true"
             " receive-pack";
}

std::string Git::localUploadPack() const
{
    return shellWord(executable().value_or("git").string()) + " -c core.hooksPath=/dev/null upload-pack";
}

QCoro::Task<GitResult> Git::runOnce(const std::filesystem::path &program, const GitCommand &command,
                                    const CommandPins &pins)
{
    CommandSpec spec{.program = text(program.string()),
                     .arguments = {},
                     .workingDirectory = text(command.folder.string()),
                     .environment = gitEnvironment(command, pins),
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

QCoro::Task<std::vector<ScopedEntry>> Git::listSettings(std::filesystem::path program,
                                                        std::shared_ptr<const RepositoryView> view)
{
    const std::filesystem::path top = view->place().top;
    const CommandPins none;
    const auto refuseLong = [&](const GitResult &listed) {
        if (listed.ending == CommandResult::Ending::outputTooLarge)
            conflict("The git settings of “" + pairwell::json::wellFormedUtf8(top.string())
                     + "” are longer than the 4 MiB Quillmere reads, so Quillmere doesn’t run git there.");
    };
    // The listing follows includes, and what an include of the repository
    // names (a pipe, say) is not the view's to hand git: the keys alone
    // first, and an include refused by its key.
    if (view->mayInclude()) {
        const GitCommand keys{.arguments = {"config", "--file", view->settingsFile().string(), "--no-includes",
                                            "--list", "--show-scope", "-z"},
                              .folder = top,
                              .access = GitAccess::read,
                              .timeout = kGitReadTimeout,
                              .outputCap = kConfigCap,
                              .view = view};
        const GitResult listed = co_await runOnce(program, keys, none);
        refuseLong(listed);
        if (!listed.ok())
            throw OperationError(error_code::gitFailed,
                                 "Git couldn’t read the repository’s settings: "
                                     + pairwell::json::wellFormedUtf8(listed.failure()),
                                 false);
        for (const ScopedEntry &e : parseScopedConfig(listed.output))
            if (e.key.starts_with("include.") || e.key.starts_with("includeif."))
                conflict(refusalSentence(e.key));
    }
    const GitCommand list{.arguments = {"config", "--list", "--show-scope", "-z"},
                          .folder = top,
                          .access = GitAccess::read,
                          .timeout = kGitReadTimeout,
                          .outputCap = kConfigCap,
                          .view = view};
    const GitResult listed = co_await runOnce(program, list, none);
    refuseLong(listed);
    if (!listed.ok())
        throw OperationError(
            error_code::gitFailed,
            "Git couldn’t read the repository’s settings: " + pairwell::json::wellFormedUtf8(listed.failure()), false);
    std::vector<ScopedEntry> entries = parseScopedConfig(listed.output);
    // The view's settings end in a line of its own, so they always list
    // something. None: git took the folder for no repository at that moment
    // (its HEAD unreadable, say) and listed the user's settings alone, and
    // the next git, taking it for one again, would read settings nobody
    // checked. Git says why.
    if (std::none_of(entries.begin(), entries.end(), [](const ScopedEntry &e) { return e.scope == "local"; })) {
        const GitCommand probe{.arguments = {"rev-parse", "--git-dir"},
                               .folder = top,
                               .access = GitAccess::read,
                               .timeout = kGitReadTimeout,
                               .view = view};
        const GitResult found = co_await runOnce(program, probe, none);
        throw OperationError(error_code::gitFailed,
                             "Git couldn’t read the repository’s settings: "
                                 + (found.ok() ? std::string("the repository changed while Quillmere read them.")
                                               : pairwell::json::wellFormedUtf8(found.failure())),
                             false);
    }
    co_return entries;
}

QCoro::Task<std::shared_ptr<const RepositoryView>> Git::open(std::filesystem::path folder,
                                                             std::optional<std::filesystem::path> project)
{
    const auto program = executable();
    if (!program)
        co_return std::shared_ptr<const RepositoryView>();
    const auto place = findRepository(folder);
    if (!place)
        co_return std::shared_ptr<const RepositoryView>();
    if (project)
        requireProjectRepository(*place, findRepository(*project), *project);
    auto view = std::make_shared<RepositoryView>(*place, m_scratch);
    std::vector<ScopedEntry> entries = co_await listSettings(*program, view);
    view->requireOwnLineLast(entries);
    if (RepositoryView::worktreeConfigOn(entries)) {
        view->addWorktreeSettings();
        entries = co_await listSettings(*program, view);
        view->requireOwnLineLast(entries);
    }
    if (const auto key = refusedSetting(entries))
        conflict(refusalSentence(*key));
    view->setSettings(std::move(entries));
    view->copyNamedFiles();
    co_return view;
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
    // Named, not temporaries: a coroutine keeps references to them.
    if (command.view) {
        // What the view read and checked once: nothing is read again.
        const CommandPins pins = pinsFor(command.view->settings(), command.reachesRemote);
        co_return co_await runOnce(*program, command, pins);
    }
    // A folder in no repository (a neutral one, for the user's own
    // credentials): the user's settings, read for the command.
    const GitCommand listSettings{.arguments = {"config", "--list", "--show-scope", "-z"},
                                  .folder = command.folder,
                                  .access = GitAccess::read,
                                  .timeout =
                                      std::min<std::chrono::milliseconds>(command.timeout, std::chrono::seconds(30)),
                                  .outputCap = kConfigCap,
                                  .environment = command.environment};
    const CommandPins none;
    const GitResult listed = co_await runOnce(*program, listSettings, none);
    // The configuration does not read: the command would not run with it
    // either.
    if (!listed.ok())
        co_return listed;
    const std::vector<ScopedEntry> entries = parseScopedConfig(listed.output);
    if (const auto key = refusedSetting(entries))
        throw OperationError(error_code::conflict, refusalSentence(*key));
    const CommandPins pins = pinsFor(entries, command.reachesRemote);
    co_return co_await runOnce(*program, command, pins);
}

} // namespace quillmere::workspace
