// Task-file recovery: puts the files of a run's task workspace back to the
// commit the run started from, after a safety copy of their current state.
// Git runs off the event loop, through the service's one git helper, in the
// workspace folder; the folder and the paths git reports are data, never a
// command.
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"
#include "workspace-service/Agents.h"
#include "workspace-service/GitNameStatus.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/WorkspaceHold.h"
#include "workspace-service/git/Git.h"
#include "workspace-service/git/RepositoryView.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <set>

namespace quillmere::workspace {

namespace {

constexpr std::chrono::seconds kGitTimeout{30};
constexpr std::string_view kSafetyRefs = "refs/quillmere/safety/";

[[noreturn]] void gitFailed(const std::string &what)
{
    throw OperationError(error_code::serviceError, "Git couldn’t " + what + " in the task’s workspace.", false);
}

// What the workspace holds now, as git trees.
struct WorkspaceState
{
    std::string head;      // the commit checked out
    std::string indexTree; // the staged state
    std::string workTree;  // every file but the ignored ones
    std::string fingerprint;
};

std::string fingerprintOf(const WorkspaceState &s)
{
    const std::string named = s.head + '\0' + s.indexTree + '\0' + s.workTree;
    return pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(named)));
}

struct Recoverable
{
    TaskRow task;
    StoredRun run;
    std::filesystem::path folder;
    std::string checkpoint;
    // The project's folder, whose repository the workspace belongs to.
    std::filesystem::path project;
};

Recoverable recoverable(Ctx &ctx, const Input &in)
{
    Recoverable r{.task = requireTask(ctx.db, in.text("id")), .run = {}, .folder = {}, .checkpoint = {}, .project = {}};
    expectRevision(r.task, in.integer("expectedRevision"));
    auto run = latestRunOf(ctx.db, r.task.id);
    if (!run || !run->run.taskWorkspace || !run->run.startCommit)
        notFound("This task’s run has no workspace to recover.");
    if (run->run.isActive())
        conflict("Stop the agent before recovering the task’s files.");
    r.run = std::move(*run);
    r.folder = r.run.run.taskWorkspace->worktree;
    r.checkpoint = *r.run.run.startCommit;
    r.project = effectiveFolder(ctx.db, r.task.boardId);
    std::error_code ec;
    if (!std::filesystem::is_directory(r.folder, ec))
        notFound("The task’s workspace folder is gone.");
    return r;
}

// The recovery of one run's workspace, through git: every command works on
// that checkout's files. (Coroutines are members here: clang 14 cannot build
// a free one with its function sanitizer on, as the fuzz tree has it.)
class Recovery
{
public:
    Recovery(const Ctx &ctx, Recoverable r)
        : m_git(*ctx.state.git), m_pending(ctx.state.pendingRecoveries), m_r(std::move(r))
    {
        if (!m_git.executable())
            throw OperationError(error_code::notSupported, "Recovering task files needs Git, which isn’t installed.");
    }

    const Recoverable &target() const { return m_r; }

    QCoro::Task<WorkspaceState> state() const;
    QCoro::Task<Value> preview(WorkspaceState state) const;
    // The safety copy of `state`, then the checkpoint's files; the ref that
    // keeps the copy.
    QCoro::Task<std::string> restore(WorkspaceState state, std::string requestID) const;

private:
    // The repository as this request reads it, once (see RepositoryView.h).
    QCoro::Task<std::shared_ptr<const RepositoryView>> view() const;
    // The output of one git command; throws with `what` when it fails.
    QCoro::Task<std::string> run(std::vector<std::string> args, std::string what, GitAccess access,
                                 std::string indexFile = {}, std::string input = {}) const;
    // A command whose output nobody reads.
    QCoro::Task<> exec(std::vector<std::string> args, std::string what, GitAccess access, std::string indexFile = {},
                       std::string input = {}) const;
    QCoro::Task<std::string> line(std::vector<std::string> args, std::string what, GitAccess access,
                                  std::string indexFile = {}) const;

    Git &m_git;
    const std::map<std::string, std::string> &m_pending;
    Recoverable m_r;
    mutable std::shared_ptr<const RepositoryView> m_view;
};

QCoro::Task<std::shared_ptr<const RepositoryView>> Recovery::view() const
{
    if (!m_view) {
        std::optional<std::filesystem::path> project;
        if (!m_r.project.empty())
            project = m_r.project;
        m_view = co_await m_git.open(m_r.folder, project);
        if (!m_view)
            gitFailed("find the repository");
    }
    // A copy: QCoro moves from a member given to co_return.
    co_return std::shared_ptr<const RepositoryView>(m_view);
}

// The paths of the nested checkouts (gitlinks, mode 160000) in `ls-files
// -s -z` output.
std::string gitlinksIn(std::string_view entries)
{
    std::string gitlinks;
    for (std::string_view rest = entries; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        const std::string_view entry = rest.substr(0, end);
        if (const std::size_t tab = entry.find('\t'); entry.starts_with("160000 ") && tab != std::string_view::npos)
            gitlinks.append(entry.substr(tab + 1)).push_back('\0');
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return gitlinks;
}

QCoro::Task<std::string> Recovery::run(std::vector<std::string> args, std::string what, GitAccess access,
                                       std::string indexFile, std::string input) const
{
    std::map<std::string, std::string> env{{"GIT_AUTHOR_NAME", "Quillmere"},
                                           {"GIT_AUTHOR_EMAIL", "quillmere@localhost"},
                                           {"GIT_COMMITTER_NAME", "Quillmere"},
                                           {"GIT_COMMITTER_EMAIL", "quillmere@localhost"}};
    if (!indexFile.empty())
        env.emplace("GIT_INDEX_FILE", indexFile);
    std::shared_ptr<const RepositoryView> opened = co_await view();
    GitCommand command{.arguments = std::move(args),
                       .folder = m_r.folder,
                       .access = access,
                       .timeout = kGitTimeout,
                       .input = std::move(input),
                       .environment = std::move(env),
                       .view = std::move(opened)};
    const GitResult result = co_await m_git.run(std::move(command));
    if (!result.ok())
        gitFailed(what);
    co_return result.output;
}

QCoro::Task<> Recovery::exec(std::vector<std::string> args, std::string what, GitAccess access, std::string indexFile,
                             std::string input) const
{
    const std::string ignored =
        co_await run(std::move(args), std::move(what), access, std::move(indexFile), std::move(input));
}

QCoro::Task<std::string> Recovery::line(std::vector<std::string> args, std::string what, GitAccess access,
                                        std::string indexFile) const
{
    std::string out = co_await run(std::move(args), std::move(what), access, std::move(indexFile));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    co_return out;
}

QCoro::Task<WorkspaceState> Recovery::state() const
{
    WorkspaceState s;
    s.head = co_await line(gitArguments("rev-parse", "--verify", "HEAD^{commit}"), "read the current commit",
                           GitAccess::read);
    s.indexTree = co_await line(gitArguments("write-tree"), "read the staged changes", GitAccess::write);
    // A private index, so the user's staging stays as it is.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        gitFailed("make a scratch index");
    const std::string index = scratch.filePath(QStringLiteral("index")).toStdString();
    co_await exec(gitArguments("read-tree", s.head), "read the current commit", GitAccess::write, index);
    // Nested checkouts leave the scratch index first and come back as `add`
    // finds them (their own HEAD). One still in the index would be compared
    // with its files by a git that reads that repository's own settings, its
    // filters among them, and `add` has no switch to leave it alone.
    const std::string entries =
        co_await run(gitArguments("ls-files", "-s", "-z"), "read the current commit", GitAccess::read, index);
    if (std::string gitlinks = gitlinksIn(entries); !gitlinks.empty()) {
        co_await exec(gitArguments("update-index", "--force-remove", "-z", "--stdin"), "read the current commit",
                      GitAccess::write, index, std::move(gitlinks));
        // Checked, not trusted: `add` must find none left, whatever
        // update-index made of its input.
        const std::string left =
            co_await run(gitArguments("ls-files", "-s", "-z"), "read the current commit", GitAccess::read, index);
        if (!gitlinksIn(left).empty())
            gitFailed("leave the nested checkouts out");
    }
    co_await exec(gitArguments("add", "-A", "--", "."), "read the workspace files", GitAccess::write, index);
    s.workTree = co_await line(gitArguments("write-tree"), "read the workspace files", GitAccess::write, index);
    s.fingerprint = fingerprintOf(s);
    co_return s;
}

QCoro::Task<Value> Recovery::preview(WorkspaceState state) const
{
    const std::string checkpointTree = co_await line(gitArguments("rev-parse", "--verify", m_r.checkpoint + "^{tree}"),
                                                     "find the checkpoint", GitAccess::read);
    // NUL-separated pairs of status and path: a path may hold any byte.
    const std::string diff =
        co_await run(gitArguments("diff", "--name-status", "-z", "--no-renames", checkpointTree, state.workTree),
                     "compare the workspace with the checkpoint", GitAccess::read);
    Value changes = Value::array();
    for (const NameStatus &entry : parseNameStatus(diff))
        // Added since the checkpoint: recovering removes it.
        changes.push_back(Value{{"path", entry.path}, {"action", entry.status == "A" ? "remove" : "restore"}});
    Value reply{{"checkpointID", m_r.checkpoint},
                {"fingerprint", state.fingerprint},
                {"changes", std::move(changes)},
                {"changesStagedFiles", state.indexTree != checkpointTree}};
    if (const auto it = m_pending.find(m_r.task.id); it != m_pending.end())
        reply["pendingRequestID"] = it->second;
    co_return reply;
}

QCoro::Task<std::string> Recovery::restore(WorkspaceState state, std::string requestID) const
{
    // The safety copy first: the state being replaced, untracked files too.
    const std::string safety = co_await line(gitArguments("commit-tree", state.workTree, "-p", state.head, "-m",
                                                          "Quillmere safety copy before recovering task files"),
                                             "save a safety copy", GitAccess::write);
    const std::string ref = std::string(kSafetyRefs) + m_r.run.run.id + "-" + requestID;
    co_await exec(gitArguments("update-ref", ref, safety), "save a safety copy", GitAccess::write);
    co_await exec(gitArguments("reset", "--hard", "--quiet", m_r.checkpoint), "restore the checkpoint",
                  GitAccess::write);
    co_await exec(gitArguments("clean", "-f", "-d", "--quiet"), "remove the files added since the checkpoint",
                  GitAccess::write);
    co_return ref;
}

} // namespace

namespace ops {

// Lambdas, for the same reason as Recovery's members.
QCoro::Task<Value> taskRecoveryPreview(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const Recovery recovery(ctx, recoverable(ctx, in));
        WorkspaceState state = co_await recovery.state();
        Value reply = co_await recovery.preview(std::move(state));
        co_return reply;
    }(ctx, std::move(input));
}

QCoro::Task<Value> taskRecoveryConfirm(Ctx &ctx, Value input)
{
    return [](Ctx &ctx, Value input) -> QCoro::Task<Value> {
        const Input in(input);
        const std::string requestID = in.text("requestID");
        if (requestID.empty() || requestID.size() > 200)
            invalid("“requestID” must name this recovery.");
        const std::string key = "recovery:" + in.text("id") + ":" + requestID;
        // Applied once: a repeat, after a lost reply, gets the first answer.
        if (auto first = storedReply(ctx, key))
            co_return *first;
        const Recovery recovery(ctx, recoverable(ctx, in));
        const Recoverable &r = recovery.target();
        const std::string fingerprint = in.text("fingerprint");
        std::optional<Value> reply;
        {
            // Runs stay out of the workspace while its files are put back.
            const WorkspaceHold hold(ctx, r.task.id, r.folder.string(), "recovery:" + r.task.id + ":" + requestID,
                                     "This task’s files are being recovered already.",
                                     "Stop the agent before recovering the task’s files.");
            WorkspaceState state = co_await recovery.state();
            if (state.fingerprint != fingerprint)
                conflict("The task’s files changed since the preview. Review the recovery again.");
            ctx.state.pendingRecoveries[r.task.id] = requestID;
            const std::string ref = co_await recovery.restore(std::move(state), requestID);
            ctx.state.pendingRecoveries.erase(r.task.id);
            reply = Value{{"checkpointID", r.checkpoint}, {"safetyCopy", ref}};
        }

        storeReply(ctx, key, *reply);
        co_return *reply;
    }(ctx, std::move(input));
}

} // namespace ops

} // namespace quillmere::workspace
