// The task inspector's git actions on a run's task workspace: a commit of
// what is staged, a push of the task's branch and a draft pull request on
// GitHub. Each is a preview, whose fingerprint names everything it showed
// and everything that would change the action, and a confirmation that
// presents it again; a confirmation is applied once per request id.
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"
#include "service/records/TaskWork.h"
#include "workspace-service/Agents.h"
#include "workspace-service/GitNameStatus.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/WorkspaceHold.h"
#include "workspace-service/git/Git.h"
#include "workspace-service/git/GitHubReplies.h"
#include "workspace-service/git/GitReaders.h"
#include "workspace-service/git/RemoteAddress.h"
#include "workspace-service/git/RepositoryView.h"
#include "workspace-service/git/UserGitSettings.h"
#include "workspace-service/process/CommandRunner.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <set>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

constexpr std::size_t kMaxCommitMessage = 4000; // UTF-16 units
constexpr std::size_t kMaxPullTitle = 256;      // bytes
constexpr std::size_t kMaxPullBody = 8000;      // bytes
constexpr std::chrono::seconds kGitHubTimeout{60};
constexpr std::string_view kCredentialQuestion = "protocol=https\nhost=github.com\n\n";

// SHA-256 of the canonical JSON (keys in order, no blanks) of `shown`.
std::string fingerprintOf(const Value &shown)
{
    const std::string text = pairwell::json::write(shown, {.escapeSlashes = false});
    return pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(text)));
}

std::string firstLine(std::string text)
{
    if (const auto end = text.find_first_of("\r\n"); end != std::string::npos)
        text.resize(end);
    return text;
}

// The folder with the home folder written "~".
std::string homeWritten(const std::string &folder)
{
    const QString home = QProcessEnvironment::systemEnvironment().value(QStringLiteral("HOME"));
    const std::string h = home.toStdString();
    if (h.size() > 1 && (folder == h || folder.starts_with(h + "/")))
        return "~" + folder.substr(h.size());
    return folder;
}

// The staged files as a preview lists them, from `--name-status -z`.
std::vector<CommitPreview::Change> changesOf(const std::string &nameStatus)
{
    std::vector<CommitPreview::Change> changes;
    for (const NameStatus &entry : parseNameStatus(nameStatus))
        changes.push_back({.path = pairwell::json::wellFormedUtf8(entry.path), .status = entry.status.substr(0, 1)});
    return changes;
}

// The fingerprint of what a commit preview shows, and of the staged tree.
void seal(CommitPreview &p, const std::string &tree)
{
    Value shown = encode(p);
    shown.erase("fingerprint");
    shown["stagedTree"] = tree;
    p.fingerprint = fingerprintOf(shown);
}

// "8-4-4-4-12" lower-case hex digits.
bool isRequestId(std::string_view id)
{
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

[[noreturn]] void gitFailed(const std::string &what, const GitResult &result)
{
    throw OperationError(error_code::gitFailed,
                         what + ": " + redactCredentials(pairwell::json::wellFormedUtf8(result.failure())), false);
}

// The run's task workspace the actions work in, or the refusal that says
// why there is none to work in.
struct Workspace
{
    TaskRow task;
    std::string runId;
    std::filesystem::path folder;
    // The project's folder, whose repository the workspace belongs to.
    std::filesystem::path project;
};

Workspace workspaceOf(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("id"));
    expectRevision(task, in.integer("expectedRevision"));
    const auto run = latestRunOf(ctx.db, task.id);
    if (!run || !run->run.taskWorkspace)
        notFound("This task has no workspace of its own. Start it in its own workspace to commit from here.");
    if (run->run.isActive())
        conflict("Stop the agent before using git in the task workspace.");
    std::error_code ec;
    if (!std::filesystem::is_directory(run->run.taskWorkspace->worktree, ec))
        notFound("The task workspace’s folder is gone.");
    return {.task = task,
            .runId = run->run.id,
            .folder = run->run.taskWorkspace->worktree,
            .project = effectiveFolder(ctx.db, task.boardId)};
}

// What a push or a pull request is about: the branch and its remote.
struct Destination
{
    std::string ref;        // the local branch
    std::string remote;     // the remote's name
    std::string configured; // its push address as configured: it names GitHub's repository
    std::string address;    // where the push goes, after the user's rewrites (may hold a token)
    bool local = false;     // a repository on this computer
};

// Resumes its coroutine once the reply has finished, from the event loop:
// never inside the signal, since the coroutine then deletes the reply.
// (Awaiting the signal through qCoro() cannot be built by clang 14 with its
// function sanitizer on.)
struct ReplyFinished
{
    QNetworkReply *reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [waiter] { waiter.resume(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

// Runs git for the actions: in the workspace, or in a neutral folder for
// what must read the user's own configuration alone.
class GitActions
{
public:
    GitActions(Ctx &ctx, Workspace w) : m_git(*ctx.state.git), m_ctx(ctx), m_w(std::move(w))
    {
        if (!ctx.state.git || !m_git.executable())
            throw OperationError(error_code::notSupported, "Git isn’t installed on this computer.");
    }

    const Workspace &workspace() const { return m_w; }

    // The repository as this request reads it, once: every command below
    // reads the same settings, checked (see RepositoryView.h).
    QCoro::Task<std::shared_ptr<const RepositoryView>> view() const;
    QCoro::Task<GitResult> run(std::vector<std::string> args, GitAccess access,
                               std::chrono::milliseconds timeout = kGitReadTimeout, std::string input = {}) const;
    // A step that reaches the remote: the only commands with a transport on.
    QCoro::Task<GitResult> runAtRemote(std::vector<std::string> args, GitAccess access) const;
    // The first line of a command's output; throws with `what`.
    QCoro::Task<std::string> line(std::vector<std::string> args, std::string what,
                                  GitAccess access = GitAccess::read) const;

    QCoro::Task<std::string> branch() const;
    QCoro::Task<Destination> destination() const;
    // Refuses a push from a partial clone whose promisor remote is not the
    // push's destination.
    QCoro::Task<> promisorsAt(Destination d) const;
    QCoro::Task<std::vector<RemoteRef>> remoteRefs(Destination d, std::vector<std::string> refs) const;

    QCoro::Task<Value> commitPreview() const;
    // HEAD, when it is the commit that confirming `fingerprint`'s preview
    // with `message` made: a confirmation whose receipt was never stored.
    QCoro::Task<std::optional<std::string>> commitMadeFrom(std::string fingerprint, std::string message) const;
    QCoro::Task<Value> pushPreview() const;
    QCoro::Task<Value> pullPreview(std::optional<std::string> token) const;
    QCoro::Task<std::optional<std::string>> gitHubToken() const;
    QCoro::Task<std::string> commit(std::string message) const;
    // Refuses a commit of nothing with git's own reason.
    QCoro::Task<> nothingStaged() const;
    QCoro::Task<> push(Value preview) const;
    QCoro::Task<PullReceipt> openPull(Value preview, std::string title, std::string body, std::string token) const;

private:
    // One request to GitHub's API: the status and the body.
    QCoro::Task<std::pair<int, std::string>> gitHub(QByteArray verb, std::string path, std::string token,
                                                    std::string body) const;

    Git &m_git;
    Ctx &m_ctx;
    Workspace m_w;
    mutable std::shared_ptr<const RepositoryView> m_view;
};

QCoro::Task<std::shared_ptr<const RepositoryView>> GitActions::view() const
{
    if (!m_view) {
        std::optional<std::filesystem::path> project;
        if (!m_w.project.empty())
            project = m_w.project;
        m_view = co_await m_git.open(m_w.folder, project);
        if (!m_view)
            throw OperationError(error_code::gitFailed,
                                 "The task workspace “" + pairwell::json::wellFormedUtf8(m_w.folder.string())
                                     + "” isn’t in a git repository.",
                                 false);
    }
    // A copy: QCoro moves from a member given to co_return.
    co_return std::shared_ptr<const RepositoryView>(m_view);
}

QCoro::Task<GitResult> GitActions::run(std::vector<std::string> args, GitAccess access,
                                       std::chrono::milliseconds timeout, std::string input) const
{
    std::shared_ptr<const RepositoryView> opened = co_await view();
    GitCommand command{.arguments = std::move(args),
                       .folder = m_w.folder,
                       .access = access,
                       .timeout = timeout,
                       .input = std::move(input),
                       .view = std::move(opened)};
    co_return co_await m_git.run(std::move(command));
}

QCoro::Task<GitResult> GitActions::runAtRemote(std::vector<std::string> args, GitAccess access) const
{
    std::shared_ptr<const RepositoryView> opened = co_await view();
    GitCommand command{.arguments = std::move(args),
                       .folder = m_w.folder,
                       .access = access,
                       .timeout = kGitNetworkTimeout,
                       .view = std::move(opened),
                       .reachesRemote = true};
    co_return co_await m_git.run(std::move(command));
}

QCoro::Task<std::string> GitActions::line(std::vector<std::string> args, std::string what, GitAccess access) const
{
    const GitResult result = co_await run(std::move(args), access);
    if (!result.ok())
        gitFailed(what, result);
    co_return firstLine(result.output);
}

QCoro::Task<std::string> GitActions::branch() const
{
    const GitResult result = co_await run(gitArguments("symbolic-ref", "--quiet", "--short", "HEAD"), GitAccess::read);
    // Status 1 is git's word for a detached HEAD; any other failure (git not
    // started, stopped, or refusing the repository) is no answer about it.
    if (result.ending == CommandResult::Ending::exited && result.exitCode == 1)
        conflict("The task workspace isn’t on a branch (its HEAD is detached). Check out a branch first.");
    if (!result.ok())
        gitFailed("Git couldn’t read the task branch", result);
    co_return firstLine(result.output);
}

QCoro::Task<Destination> GitActions::destination() const
{
    Destination d;
    d.ref = co_await branch();
    const GitResult upstream =
        co_await run(gitArguments("config", "--get", "branch." + d.ref + ".remote"), GitAccess::read);
    d.remote = upstream.ok() ? firstLine(upstream.output) : "origin";
    // "." is the repository itself; a name starting with "-" would read as an option.
    if (d.remote.empty() || d.remote == "." || d.remote.starts_with('-'))
        d.remote = "origin";
    const std::string shownRemote = pairwell::json::wellFormedUtf8(d.remote);
    // Git's own answer, the one the push uses: every push address, after the
    // user's insteadOf and pushInsteadOf.
    const GitResult urls =
        co_await run(gitArguments("remote", "get-url", "--push", "--all", "--", d.remote), GitAccess::read);
    std::vector<std::string> addresses;
    for (std::string_view rest = urls.ok() ? std::string_view(urls.output) : ""; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (end > 0)
            addresses.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (addresses.empty())
        conflict("The task workspace’s repository has no remote “" + shownRemote + "” to push to.");
    if (addresses.size() > 1) {
        std::string named;
        for (const auto &a : addresses)
            named += (named.empty() ? "" : ", ") + pairwell::json::wellFormedUtf8(withoutCredentials(a));
        conflict("The remote “" + shownRemote + "” has " + std::to_string(addresses.size()) + " push addresses ("
                 + named + "), and a push would go to each. Keep one in the repository’s settings to push from here.");
    }
    d.address = addresses.front();
    d.local = isLocalAddress(d.address);
    // As configured: the address the user gave, which also names GitHub's
    // repository when the user's own settings rewrite it elsewhere.
    GitResult configured =
        co_await run(gitArguments("config", "--get-all", "remote." + d.remote + ".pushurl"), GitAccess::read);
    if (!configured.ok())
        configured = co_await run(gitArguments("config", "--get-all", "remote." + d.remote + ".url"), GitAccess::read);
    d.configured = configured.ok() ? firstLine(configured.output) : d.address;
    co_return d;
}

QCoro::Task<> GitActions::promisorsAt(Destination d) const
{
    // A partial clone fetches the objects it lacks from its promisor remotes
    // whenever a command needs one, and a push reads every object it sends
    // with its transports on: a promisor elsewhere would be reached, with
    // the user's credential, at an address the preview never showed.
    const std::shared_ptr<const RepositoryView> opened = co_await view();
    std::vector<std::string> promisors;
    for (const ScopedEntry &e : opened->settings()) {
        std::string name;
        // Extensions count in the repository's own settings alone.
        if (e.key == "extensions.partialclone" && e.value && e.scope == "local")
            name = *e.value;
        else if (e.key.starts_with("remote.") && e.key.ends_with(".promisor") && isTrue(e.value))
            name = e.key.substr(7, e.key.size() - 7 - std::string_view(".promisor").size());
        if (!name.empty() && std::find(promisors.begin(), promisors.end(), name) == promisors.end())
            promisors.push_back(std::move(name));
    }
    for (const std::string &name : promisors) {
        // Where git would fetch from: the remote's address after the user's
        // rewrites, as the fetch takes it; for a name no remote of the
        // repository's has, the name itself, which git then takes for an
        // address.
        const GitResult url = co_await run(gitArguments("remote", "get-url", "--", name), GitAccess::read);
        const std::string address = url.ok() ? firstLine(url.output) : name;
        if (name != d.remote || address != d.address)
            conflict("The task workspace’s repository is a partial clone whose missing files would be fetched from “"
                     + pairwell::json::wellFormedUtf8(withoutCredentials(address))
                     + "”, which isn’t the push’s destination, so Quillmere doesn’t push from it.");
    }
}

QCoro::Task<std::vector<RemoteRef>> GitActions::remoteRefs(Destination d, std::vector<std::string> refs) const
{
    // The address the push uses, so the tip shown is the one the push meets.
    std::vector<std::string> args{"ls-remote", "--symref"};
    if (d.local)
        args.push_back("--upload-pack=" + m_git.localUploadPack());
    args.insert(args.end(), {"--", d.address});
    args.insert(args.end(), refs.begin(), refs.end());
    const GitResult result = co_await runAtRemote(std::move(args), GitAccess::read);
    if (!result.ok())
        gitFailed("Git couldn’t reach the remote", result);
    co_return parseLsRemote(result.output);
}

QCoro::Task<Value> GitActions::commitPreview() const
{
    CommitPreview p;
    p.repository = homeWritten(m_w.folder.string());
    p.ref = co_await branch();
    p.head = co_await line(gitArguments("rev-parse", "--verify", "HEAD^{commit}"), "Git couldn’t read HEAD");
    const GitResult staged =
        co_await run(gitArguments("diff", "--cached", "--name-status", "-z", "--no-renames"), GitAccess::read);
    if (!staged.ok())
        gitFailed("Git couldn’t read the staged files", staged);
    p.changes = changesOf(staged.output);
    const std::string tree =
        co_await line(gitArguments("write-tree"), "Git couldn’t read the staged files", GitAccess::write);
    // Nothing staged: the commit where the branch first had these files,
    // below any commits that changed none.
    if (p.changes.empty()) {
        const GitResult log =
            co_await run(gitArguments("log", "--first-parent", "-n", "100", "--format=%H %T", "HEAD"), GitAccess::read);
        if (log.ok()) {
            std::string_view rest = log.output;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                const std::string_view entry = rest.substr(0, end);
                const std::size_t space = entry.find(' ');
                if (space == std::string_view::npos || entry.substr(space + 1) != tree)
                    break;
                p.previous = std::string(entry.substr(0, space));
                if (end == std::string_view::npos)
                    break;
                rest.remove_prefix(end + 1);
            }
        }
    }
    seal(p, tree);
    co_return encode(p);
}

QCoro::Task<std::optional<std::string>> GitActions::commitMadeFrom(std::string fingerprint, std::string message) const
{
    const GitResult object = co_await run(gitArguments("cat-file", "commit", "HEAD"), GitAccess::read);
    if (!object.ok())
        co_return std::nullopt;
    const CommitObject made = parseCommitObject(object.output);
    if (made.parents.size() != 1 || made.message != message)
        co_return std::nullopt;
    // The preview it was made from: its parent as HEAD, its tree as what was
    // staged, the files between the two as the staged changes.
    CommitPreview p;
    p.repository = homeWritten(m_w.folder.string());
    p.ref = co_await branch();
    p.head = made.parents.front();
    const GitResult changed = co_await run(
        gitArguments("diff", "--name-status", "-z", "--no-renames", p.head, "HEAD", "--"), GitAccess::read);
    if (!changed.ok())
        co_return std::nullopt;
    p.changes = changesOf(changed.output);
    seal(p, made.tree);
    if (p.changes.empty() || p.fingerprint != fingerprint)
        co_return std::nullopt;
    co_return co_await line(gitArguments("rev-parse", "--verify", "HEAD^{commit}"), "Git couldn’t read HEAD");
}

QCoro::Task<Value> GitActions::pushPreview() const
{
    const Destination d = co_await destination();
    co_await promisorsAt(d);
    PushPreview p;
    p.repository = homeWritten(m_w.folder.string());
    p.remote = pairwell::json::wellFormedUtf8(withoutCredentials(d.address));
    p.ref = d.ref;
    p.commit = co_await line(gitArguments("rev-parse", "--verify", "HEAD^{commit}"), "Git couldn’t read HEAD");
    const auto refs = co_await remoteRefs(d, gitArguments("refs/heads/" + d.ref));
    p.previous = remoteObject(refs, "refs/heads/" + d.ref);
    Value shown = encode(p);
    shown.erase("fingerprint");
    shown["remoteName"] = pairwell::json::wellFormedUtf8(d.remote);
    // The address whole, as bytes: `remote` is shown without its password
    // and with any byte that is no UTF-8 replaced.
    shown["pushAddress"] = pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(d.address)));
    p.fingerprint = fingerprintOf(shown);
    co_return encode(p);
}

QCoro::Task<> GitActions::push(Value preview) const
{
    const Destination d = co_await destination();
    co_await promisorsAt(d);
    const std::string commit = preview["commit"].get<std::string>();
    // Never forced: a destination that moved refuses the push. Nothing but
    // the branch the preview showed: no tags the repository's settings
    // would add (push.followTags).
    std::vector<std::string> args{"push", "--porcelain", "--no-verify", "--no-follow-tags"};
    if (d.local)
        args.push_back("--receive-pack=" + m_git.localReceivePack());
    args.insert(args.end(), {d.remote, commit + ":refs/heads/" + d.ref});
    const GitResult pushed = co_await runAtRemote(std::move(args), GitAccess::write);
    for (const PushedRef &ref : parsePushPorcelain(pushed.output))
        if (!ref.accepted())
            throw OperationError(
                error_code::gitFailed,
                "The remote refused the push: "
                    + redactCredentials(pairwell::json::wellFormedUtf8(ref.reason.value_or(ref.summary))) + ".",
                false);
    if (!pushed.ok())
        gitFailed("Git couldn’t push the branch", pushed);
}

QCoro::Task<std::optional<std::string>> GitActions::gitHubToken() const
{
    const NeutralFolder neutral;
    if (neutral.valid()) {
        GitCommand fill{.arguments = gitArguments("credential", "fill"),
                        .folder = neutral.path(),
                        .access = GitAccess::read,
                        .timeout = kGitReadTimeout,
                        .outputCap = 64 * 1024,
                        .input = std::string(kCredentialQuestion),
                        .environment = neutral.environment()};
        const GitResult filled = co_await m_git.run(std::move(fill));
        if (filled.ok()) {
            std::string_view rest = filled.output;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                const std::string_view entry = rest.substr(0, end);
                if (entry.starts_with("password=") && entry.size() > 9)
                    co_return std::string(entry.substr(9));
                if (end == std::string_view::npos)
                    break;
                rest.remove_prefix(end + 1);
            }
        }
    }
    // The GitHub CLI's own sign-in, when it is installed.
    std::optional<std::filesystem::path> gh;
    for (const auto &folder : m_ctx.state.toolFolders) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / "gh", ec) && ::access((folder / "gh").c_str(), X_OK) == 0) {
            gh = folder / "gh";
            break;
        }
    }
    if (!gh)
        co_return std::nullopt;
    CommandRunner runner;
    CommandSpec command;
    command.program = QString::fromStdString(gh->string());
    command.arguments = QStringList{QStringLiteral("auth"), QStringLiteral("token"), QStringLiteral("--hostname"),
                                    QStringLiteral("github.com")};
    command.workingDirectory = QString::fromStdString(neutral.path().string());
    command.environment = QProcessEnvironment::systemEnvironment();
    command.timeout = kGitReadTimeout;
    command.outputCap = 64 * 1024;
    const CommandResult asked = co_await runner.run(std::move(command));
    if (!asked.succeeded())
        co_return std::nullopt;
    std::string token = firstLine(asked.output.toStdString());
    if (token.empty())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<std::pair<int, std::string>> GitActions::gitHub(QByteArray verb, std::string path, std::string token,
                                                            std::string body) const
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(m_ctx.state.gitHubApi + path)));
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    request.setRawHeader("User-Agent", "Quillmere");
    if (!token.empty())
        request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kGitHubTimeout).count()));
    if (!body.empty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Owned by the manager, which goes with this call.
    QNetworkReply *reply = network.sendCustomRequest(request, verb, QByteArray::fromStdString(body));
    std::string received;
    bool tooLong = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        received += reply->readAll().toStdString();
        if (received.size() > kMaxGitHubReply && !tooLong) {
            tooLong = true;
            reply->abort();
        }
    });
    const ReplyFinished finished{reply};
    co_await finished;
    if (!tooLong)
        received += reply->readAll().toStdString();
    if (tooLong)
        throw OperationError(error_code::serviceError, "GitHub’s reply was longer than Quillmere reads.", false);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        throw OperationError(error_code::serviceError,
                             "Quillmere couldn’t reach GitHub: " + reply->errorString().toStdString() + ".", false);
    co_return std::pair{status, std::move(received)};
}

QCoro::Task<Value> GitActions::pullPreview(std::optional<std::string> token) const
{
    const Destination d = co_await destination();
    PullPreview p;
    const auto github = gitHubRepository(d.configured);
    if (!github)
        conflict("This repository is not on GitHub.");
    p.github = *github;
    p.branch = d.ref;
    const auto refs = co_await remoteRefs(d, gitArguments("HEAD", "refs/heads/" + d.ref));
    const auto tip = remoteObject(refs, "refs/heads/" + d.ref);
    if (!tip)
        conflict("Push the task branch first.");
    p.commit = *tip;
    const auto head = remoteSymbolicTarget(refs, "HEAD");
    const auto baseCommit = remoteObject(refs, "HEAD");
    if (!head || !head->starts_with("refs/heads/") || !baseCommit)
        conflict("Git couldn’t tell the remote’s default branch.");
    p.base = head->substr(std::string_view("refs/heads/").size());
    p.baseCommit = *baseCommit;
    const std::string owner = p.github.substr(0, p.github.find('/'));
    const QByteArray headQuery = QUrl::toPercentEncoding(QString::fromStdString(owner + ":" + p.branch));
    // No structured binding of an awaited value: clang 14 cannot build one.
    std::string noBody;
    const std::pair<int, std::string> listed =
        co_await gitHub("GET", "/repos/" + p.github + "/pulls?state=open&head=" + headQuery.toStdString(),
                        token.value_or(""), std::move(noBody));
    const int status = listed.first;
    const std::string &body = listed.second;
    if (status != 200) {
        const std::string said = gitHubMessage(body);
        throw OperationError(error_code::serviceError,
                             "GitHub didn’t list the branch’s pull requests (status " + std::to_string(status) + ")"
                                 + (said.empty() ? "." : ": " + said),
                             false);
    }
    try {
        p.existing = readFirstPullRequest(body);
    } catch (const GitHubReplyError &e) {
        throw OperationError(error_code::serviceError, e.message, false);
    }
    Value shown = encode(p);
    shown.erase("fingerprint");
    p.fingerprint = fingerprintOf(shown);
    co_return encode(p);
}

QCoro::Task<PullReceipt> GitActions::openPull(Value preview, std::string title, std::string body,
                                              std::string token) const
{
    const std::string github = preview["github"].get<std::string>();
    const Value request{
        {"title", title}, {"body", body}, {"head", preview["branch"]}, {"base", preview["base"]}, {"draft", true}};
    std::string payload = pairwell::json::write(request, {.escapeSlashes = false});
    const std::pair<int, std::string> answered =
        co_await gitHub("POST", "/repos/" + github + "/pulls", token, std::move(payload));
    const int status = answered.first;
    const std::string &reply = answered.second;
    if (status != 201) {
        const std::string said = gitHubMessage(reply);
        throw OperationError(error_code::serviceError,
                             "GitHub didn’t open the pull request (status " + std::to_string(status) + ")"
                                 + (said.empty() ? "." : ": " + said),
                             false);
    }
    try {
        co_return readPullRequest(reply);
    } catch (const GitHubReplyError &e) {
        throw OperationError(error_code::serviceError, e.message, false);
    }
}

QCoro::Task<std::string> GitActions::commit(std::string message) const
{
    // The message kept as typed, in a file of the view's own: never on
    // standard input, which no file git reads may then stand for. No hook
    // of the repository runs, as with every git the service runs.
    const std::shared_ptr<const RepositoryView> opened = co_await view();
    const std::filesystem::path file = opened->privateFile("quillmere-commit-message", message);
    const GitResult made =
        co_await run(gitArguments("commit", "--no-verify", "--cleanup=verbatim", "--quiet", "-F", file.string()),
                     GitAccess::write, kGitCommitTimeout);
    if (!made.ok())
        gitFailed("Git couldn’t make the commit", made);
    co_return co_await line(gitArguments("rev-parse", "--verify", "HEAD^{commit}"), "Git couldn’t read the new commit");
}

QCoro::Task<> GitActions::nothingStaged() const
{
    // `git commit` would give it on its standard output, after comparing each
    // nested checkout with its own files by a git that reads that
    // repository's settings (a .gitmodules "ignore" wins over every setting
    // here); `git status` gives the same words as its last line and takes
    // the switch that leaves nested checkouts alone.
    GitResult status = co_await run(gitArguments("status"), GitAccess::read);
    if (status.ok())
        status.exitCode = 1; // its words are the reason the commit fails
    gitFailed("Git couldn’t make the commit", status);
}

std::string checkedRequestId(const Input &in)
{
    std::string id = in.text("requestID");
    if (!isRequestId(id))
        invalid("“requestID” must be a lower-case UUID of 36 characters.");
    return id;
}

// No run starts in the workspace while git changes it.
WorkspaceHold holdFor(Ctx &ctx, const Workspace &w, const std::string &requestID)
{
    return WorkspaceHold(ctx, w.task.id, w.folder.string(), "git:" + w.task.id + ":" + requestID,
                         "Another git action on this task is still running.",
                         "Stop the agent before using git in the task workspace.");
}

[[noreturn]] void changedSincePreview()
{
    conflict("The task workspace changed after the preview. Review it again.");
}

} // namespace

namespace ops {

// Lambdas, not free coroutines: see Recovery in RecoveryOps.cpp.
QCoro::Task<Value> taskCommitPreview(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const GitActions git(ctx, workspaceOf(ctx, in));
        co_return co_await git.commitPreview();
    }(ctx, std::move(input));
}

QCoro::Task<Value> taskCommitConfirm(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const std::string requestID = checkedRequestId(in);
        const std::string key = "commit:" + in.text("id") + ":" + requestID;
        if (auto first = storedReply(ctx, key))
            co_return *first;
        const GitActions git(ctx, workspaceOf(ctx, in));
        const std::string message = in.text("message");
        if (trimmed(message).empty())
            invalid("Write a commit message.");
        if (utf16Length(message) > kMaxCommitMessage)
            invalid("Write a commit message of up to 4,000 characters.");
        const std::string fingerprint = in.text("fingerprint");
        const WorkspaceHold hold = holdFor(ctx, git.workspace(), requestID);
        const Value preview = co_await git.commitPreview();
        std::string made;
        if (preview["fingerprint"] == fingerprint) {
            if (preview["changes"].empty())
                co_await git.nothingStaged();
            made = co_await git.commit(message);
        } else {
            // The same confirmation after the service ended between git's
            // commit and its receipt: the commit is there, made from it.
            const auto before = co_await git.commitMadeFrom(fingerprint, message);
            if (!before)
                changedSincePreview();
            made = *before;
        }
        const Value receipt = encode(CommitReceipt{.commit = made});
        storeReply(ctx, key, receipt);
        ctx.events.taskRuns.insert(git.workspace().task.id);
        co_return receipt;
    }(ctx, std::move(input));
}

QCoro::Task<Value> taskPushPreview(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const GitActions git(ctx, workspaceOf(ctx, in));
        co_return co_await git.pushPreview();
    }(ctx, std::move(input));
}

QCoro::Task<Value> taskPushConfirm(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const std::string requestID = checkedRequestId(in);
        const std::string key = "push:" + in.text("id") + ":" + requestID;
        if (auto first = storedReply(ctx, key))
            co_return *first;
        const GitActions git(ctx, workspaceOf(ctx, in));
        const std::string fingerprint = in.text("fingerprint");
        const WorkspaceHold hold = holdFor(ctx, git.workspace(), requestID);
        Value preview = co_await git.pushPreview();
        if (preview["fingerprint"] != fingerprint)
            changedSincePreview();
        const std::string commit = preview["commit"].get<std::string>();
        co_await git.push(std::move(preview));
        const Value receipt = encode(CommitReceipt{.commit = commit});
        storeReply(ctx, key, receipt);
        ctx.events.taskRuns.insert(git.workspace().task.id);
        co_return receipt;
    }(ctx, std::move(input));
}

QCoro::Task<Value> taskPullPreview(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const GitActions git(ctx, workspaceOf(ctx, in));
        const auto token = co_await git.gitHubToken();
        co_return co_await git.pullPreview(token);
    }(ctx, std::move(input));
}

QCoro::Task<Value> taskPullConfirm(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const std::string requestID = checkedRequestId(in);
        const std::string key = "pull:" + in.text("id") + ":" + requestID;
        if (auto first = storedReply(ctx, key))
            co_return *first;
        const GitActions git(ctx, workspaceOf(ctx, in));
        const std::string title = in.text("title");
        const std::string body = in.text("body");
        if (trimmed(title).empty())
            invalid("Write a title for the pull request.");
        if (title.size() > kMaxPullTitle)
            invalid("Write a title of up to 256 bytes.");
        if (body.size() > kMaxPullBody)
            invalid("Write a description of up to 8,000 bytes.");
        const std::string fingerprint = in.text("fingerprint");
        const WorkspaceHold hold = holdFor(ctx, git.workspace(), requestID);
        const auto token = co_await git.gitHubToken();
        Value preview = co_await git.pullPreview(token);
        if (preview["fingerprint"] != fingerprint)
            changedSincePreview();
        if (!token)
            conflict("Sign in to GitHub with git or the GitHub CLI (gh auth login) to open a pull request.");
        const PullReceipt made = co_await git.openPull(std::move(preview), title, body, *token);
        const Value receipt = encode(made);
        storeReply(ctx, key, receipt);
        co_return receipt;
    }(ctx, std::move(input));
}

} // namespace ops

} // namespace quillmere::workspace
