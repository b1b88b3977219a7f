// Task-file recovery: puts the files of a run's task workspace back to the
// commit the run started from, after a safety copy of their current state.
// Git runs through argument lists in the workspace folder; the folder and the
// paths git reports are data, never a command.
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Write.h"
#include "workspace-service/GitNameStatus.h"
#include "workspace-service/Operations.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunStore.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <map>

namespace quillmere::workspace {

namespace {

constexpr int kGitTimeoutMs = 30'000;
constexpr std::string_view kSafetyRefs = "refs/quillmere/safety/";

// Confirmations begun in this process and not finished, by task.
std::map<std::string, std::string> &pendingConfirmations()
{
    static std::map<std::string, std::string> pending;
    return pending;
}

[[noreturn]] void gitFailed(const std::string &what)
{
    throw OperationError("SERVICE_ERROR", "Git couldn’t " + what + " in the task’s workspace.", false);
}

class Git
{
public:
    Git(const Ctx &ctx, std::filesystem::path folder) : m_folder(std::move(folder))
    {
        QStringList paths;
        for (const auto &f : ctx.state.toolFolders)
            paths << QString::fromStdString(f.string());
        m_git = QStandardPaths::findExecutable(QStringLiteral("git"), paths);
        if (m_git.isEmpty())
            m_git = QStandardPaths::findExecutable(QStringLiteral("git"));
        if (m_git.isEmpty())
            throw OperationError("NOT_SUPPORTED", "Recovering task files needs Git, which isn’t installed.");
    }

    // The output of one git command; throws with `what` when it fails.
    std::string run(const QStringList &args, const std::string &what, const QString &indexFile = {}) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
        env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Quillmere"));
        env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("quillmere@localhost"));
        env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Quillmere"));
        env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("quillmere@localhost"));
        if (!indexFile.isEmpty())
            env.insert(QStringLiteral("GIT_INDEX_FILE"), indexFile);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(m_folder.string()));
        QStringList all{QStringLiteral("-C"), QString::fromStdString(m_folder.string())};
        all << args;
        process.start(m_git, all);
        if (!process.waitForFinished(kGitTimeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            gitFailed(what);
        return process.readAllStandardOutput().toStdString();
    }

    std::string line(const QStringList &args, const std::string &what, const QString &indexFile = {}) const
    {
        std::string out = run(args, what, indexFile);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

private:
    std::filesystem::path m_folder;
    QString m_git;
};

// What the workspace holds now, as git trees.
struct WorkspaceState
{
    std::string head;      // the commit checked out
    std::string indexTree; // the staged state
    std::string workTree;  // every file but the ignored ones
    std::string fingerprint;
};

WorkspaceState stateOf(const Git &git)
{
    WorkspaceState s;
    s.head = git.line({"rev-parse", "--verify", "HEAD^{commit}"}, "read the current commit");
    s.indexTree = git.line({"write-tree"}, "read the staged changes");
    // A private index, so the user's staging stays as it is.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        gitFailed("make a scratch index");
    const QString index = scratch.filePath(QStringLiteral("index"));
    git.run({"read-tree", QString::fromStdString(s.head)}, "read the current commit", index);
    git.run({"add", "-A", "--", "."}, "read the workspace files", index);
    s.workTree = git.line({"write-tree"}, "read the workspace files", index);
    const std::string named = s.head + '\0' + s.indexTree + '\0' + s.workTree;
    const auto digest = pairwell::crypto::sha256(pairwell::crypto::view(named));
    static constexpr char kHex[] = "0123456789abcdef";
    for (const auto b : digest) {
        s.fingerprint.push_back(kHex[b >> 4]);
        s.fingerprint.push_back(kHex[b & 15]);
    }
    return s;
}

struct Recoverable
{
    TaskRow task;
    StoredRun run;
    std::filesystem::path folder;
    std::string checkpoint;
};

Recoverable recoverable(Ctx &ctx, const Input &in)
{
    Recoverable r{.task = requireTask(ctx.db, in.text("id")), .run = {}, .folder = {}, .checkpoint = {}};
    expectRevision(r.task, in.integer("expectedRevision"));
    auto run = latestRunOf(ctx.db, r.task.id);
    if (!run || !run->run.taskWorkspace || !run->run.startCommit)
        notFound("This task’s run has no workspace to recover.");
    if (isActiveRunState(run->run.state))
        conflict("Stop the agent before recovering the task’s files.");
    r.run = std::move(*run);
    r.folder = r.run.run.taskWorkspace->worktree;
    r.checkpoint = *r.run.run.startCommit;
    std::error_code ec;
    if (!std::filesystem::is_directory(r.folder, ec))
        notFound("The task’s workspace folder is gone.");
    return r;
}

Value preview(const Git &git, const Recoverable &r, const WorkspaceState &state)
{
    const std::string checkpointTree =
        git.line({"rev-parse", "--verify", QString::fromStdString(r.checkpoint + "^{tree}")}, "find the checkpoint");
    // NUL-separated pairs of status and path: a path may hold any byte.
    const std::string diff = git.run({"diff", "--name-status", "-z", "--no-renames", QString::fromStdString(checkpointTree),
                                      QString::fromStdString(state.workTree)},
                                     "compare the workspace with the checkpoint");
    Value changes = Value::array();
    for (const NameStatus &entry : parseNameStatus(diff))
        // Added since the checkpoint: recovering removes it.
        changes.push_back(Value{{"path", entry.path}, {"action", entry.status == "A" ? "remove" : "restore"}});
    Value reply{{"checkpointID", r.checkpoint},
                {"fingerprint", state.fingerprint},
                {"changes", std::move(changes)},
                {"changesStagedFiles", state.indexTree != checkpointTree}};
    const auto &pending = pendingConfirmations();
    if (const auto it = pending.find(r.task.id); it != pending.end())
        reply["pendingRequestID"] = it->second;
    return reply;
}

std::optional<Value> firstReply(Ctx &ctx, const std::string &key)
{
    auto &q = ctx.db.query("SELECT reply FROM request_keys WHERE key = ?1 AND name = ?2");
    q.bind(key, ctx.operation);
    if (!q.step())
        return std::nullopt;
    Value reply = pairwell::json::parse(q.text(0));
    q.run();
    return reply;
}

} // namespace

namespace ops {

Value taskRecoveryPreview(Ctx &ctx, const Input &in)
{
    const Recoverable r = recoverable(ctx, in);
    const Git git(ctx, r.folder);
    return preview(git, r, stateOf(git));
}

Value taskRecoveryConfirm(Ctx &ctx, const Input &in)
{
    const std::string requestID = in.text("requestID");
    if (requestID.empty() || requestID.size() > 200)
        invalid("“requestID” must name this recovery.");
    const std::string key = "recovery:" + requestID;
    // Applied once: a repeat, after a lost reply, gets the first answer.
    if (auto first = firstReply(ctx, key))
        return *first;
    const Recoverable r = recoverable(ctx, in);
    const Git git(ctx, r.folder);
    const WorkspaceState state = stateOf(git);
    if (state.fingerprint != in.text("fingerprint"))
        conflict("The task’s files changed since the preview. Review the recovery again.");

    pendingConfirmations()[r.task.id] = requestID;
    // The safety copy first: the state being replaced, untracked files too.
    const std::string safety = git.line({"commit-tree", QString::fromStdString(state.workTree), "-p",
                                         QString::fromStdString(state.head), "-m",
                                         "Quillmere safety copy before recovering task files"},
                                        "save a safety copy");
    const std::string ref = std::string(kSafetyRefs) + r.run.run.id + "-" + requestID;
    git.run({"update-ref", QString::fromStdString(ref), QString::fromStdString(safety)}, "save a safety copy");
    git.run({"reset", "--hard", "--quiet", QString::fromStdString(r.checkpoint)}, "restore the checkpoint");
    git.run({"clean", "-f", "-d", "--quiet"}, "remove the files added since the checkpoint");
    pendingConfirmations().erase(r.task.id);

    Value reply{{"checkpointID", r.checkpoint}, {"safetyCopy", ref}};
    Transaction tx(ctx.db);
    ctx.db.query("INSERT INTO request_keys (key, name, reply, created_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(key, ctx.operation, pairwell::json::write(reply, {.escapeSlashes = false}), ctx.now)
        .run();
    tx.commit();
    return reply;
}

} // namespace ops

} // namespace quillmere::workspace
