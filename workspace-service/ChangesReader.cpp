#include "workspace-service/ChangesReader.h"

#include "pairwell/json/Utf8.h"
#include "workspace-service/Agents.h"
#include "workspace-service/GitNameStatus.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/UntrackedFiles.h"
#include "workspace-service/git/GitReaders.h"
#include "workspace-service/git/RepositoryView.h"
#include "workspace-service/runner/RunStore.h"

#include <iterator>
#include <memory>

namespace quillmere::workspace {

namespace {

std::string statusWord(std::string_view letter)
{
    switch (letter.empty() ? 'M' : letter.front()) {
    case 'A':
        return "added";
    case 'D':
        return "deleted";
    case 'R':
        return "renamed";
    default:
        return "modified";
    }
}

// Whole "diff --git" sections of `text` that fit in `room` bytes.
std::size_t wholeSectionsWithin(std::string_view text, std::size_t room)
{
    if (text.size() <= room)
        return text.size();
    const std::size_t cut = text.rfind("\ndiff --git ", room == 0 ? 0 : room - 1);
    return cut == std::string_view::npos ? 0 : cut + 1;
}

} // namespace

ChangesSource changesSourceOf(Database &db, std::string_view taskId)
{
    const TaskRow task = requireTask(db, taskId);
    ChangesSource source;
    if (const auto run = latestRunOf(db, task.id)) {
        source.runId = run->run.id;
        if (run->run.taskWorkspace) {
            source.folder = run->run.taskWorkspace->worktree;
            source.base = run->run.startCommit;
            source.project = effectiveFolder(db, task.boardId);
            return source;
        }
        if (!run->run.workingFolder.empty()) {
            source.folder = run->run.workingFolder;
            return source;
        }
    }
    const std::string project = effectiveFolder(db, task.boardId);
    if (!project.empty())
        source.folder = project;
    return source;
}

bool storeChangesSummary(Database &db, const std::string &runId, const TaskChangesResult &changes)
{
    Transaction tx(db);
    auto stored = loadRun(db, runId);
    if (!stored)
        return false;
    const TaskChangesSummary summary{.files =
                                         static_cast<std::int64_t>(changes.files.size()) + changes.unlisted.value_or(0),
                                     .added = changes.added,
                                     .deleted = changes.deleted};
    if (stored->run.changes == summary)
        return false;
    stored->run.changes = summary;
    saveRun(db, *stored);
    tx.commit();
    return true;
}

QCoro::Task<GitResult> ChangesReader::git(std::shared_ptr<const RepositoryView> view,
                                          std::vector<std::string> arguments, qsizetype outputCap,
                                          std::string input) const
{
    const std::filesystem::path top = view->place().top;
    GitCommand command{.arguments = std::move(arguments),
                       .folder = top,
                       .access = GitAccess::read,
                       .timeout = kGitReadTimeout,
                       .outputCap = outputCap,
                       .input = std::move(input),
                       // Paths in the patches' headers quoted, every byte past
                       // ASCII in octal, whatever the user's setting: a name
                       // that is no UTF-8 then keeps its bytes through the
                       // reply's well-formed UTF-8, and the app reads them
                       // back to match the -z lists' names.
                       .config = {{"core.quotePath", "true"}},
                       .view = std::move(view)};
    co_return co_await m_git.run(std::move(command));
}

QCoro::Task<std::string> ChangesReader::revisionToCompare(std::shared_ptr<const RepositoryView> view,
                                                          TaskChangesResult &out) const
{
    if (m_source.base) {
        const GitResult base =
            co_await git(view, gitArguments("rev-parse", "--verify", "--quiet", *m_source.base + "^{commit}"));
        if (base.ok()) {
            out.base = *m_source.base;
            co_return *m_source.base;
        }
    }
    const GitResult head = co_await git(view, gitArguments("rev-parse", "--verify", "--quiet", "HEAD^{commit}"));
    if (head.ok())
        co_return std::string("HEAD");
    // No commit yet: everything counts as added.
    const GitResult empty = co_await git(view, gitArguments("hash-object", "-t", "tree", "--stdin"), 1024, "");
    if (!empty.ok())
        throw OperationError(error_code::serviceError, "Git couldn’t read the task’s changes: " + empty.failure(), false);
    std::string tree = empty.output;
    while (!tree.empty() && (tree.back() == '\n' || tree.back() == '\r'))
        tree.pop_back();
    co_return tree;
}

QCoro::Task<TaskChangesResult> ChangesReader::read() const
{
    TaskChangesResult out;
    out.folder = m_source.folder;
    if (!m_source.folder)
        co_return out;
    std::error_code ec;
    if (!std::filesystem::is_directory(*m_source.folder, ec))
        co_return out;
    // The repository read once, for every git below: outside one (or
    // without git) the folder is no repository.
    std::optional<std::filesystem::path> project;
    if (m_source.project && !m_source.project->empty())
        project = *m_source.project;
    const std::shared_ptr<const RepositoryView> view = co_await m_git.open(*m_source.folder, project);
    if (!view)
        co_return out;
    const std::filesystem::path top = view->place().top;
    out.repository = true;
    const std::string revision = co_await revisionToCompare(view, out);

    const auto failed = [](const GitResult &r) {
        throw OperationError(error_code::serviceError, "Git couldn’t read the task’s changes: " + r.failure(), false);
    };
    const GitResult numstat = co_await git(view, gitArguments("diff", "--numstat", "-z", "-M", revision, "--"));
    if (!numstat.ok())
        failed(numstat);
    const GitResult names = co_await git(view, gitArguments("diff", "--name-status", "-z", "-M", revision, "--"));
    if (!names.ok())
        failed(names);
    GitResult others = co_await git(view, gitArguments("ls-files", "--others", "--exclude-standard", "-z", "--"),
                                    kMaxUntrackedListing);
    // Past the cap, git is stopped: the whole names read are listed and
    // counted, the one cut short counts as one more, and those git had not
    // written yet are not counted.
    const bool othersCut = others.ending == CommandResult::Ending::outputTooLarge;
    if (othersCut) {
        const std::size_t whole = others.output.rfind('\0');
        others.output.resize(whole == std::string::npos ? 0 : whole + 1);
    } else if (!others.ok())
        failed(others);
    // One more byte than the reply holds: past it, git is stopped and the
    // sections that fit are kept. The prefixes and colour are pinned, as the
    // repository's or the user's diff settings would change the text the app
    // cuts into files.
    const GitResult patch = co_await git(
        view, gitArguments("diff", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", "-M", revision, "--"),
        static_cast<qsizetype>(kMaxChangesDiff) + 1);
    const bool patchCut = patch.ending == CommandResult::Ending::outputTooLarge;
    if (!patch.ok() && !patchCut)
        failed(patch);

    std::map<std::string, std::string> statuses;
    for (const NameStatus &entry : parseNameStatus(names.output))
        statuses[entry.path] = statusWord(entry.status);
    for (const NumstatEntry &entry : parseNumstat(numstat.output)) {
        const auto status = statuses.find(entry.path);
        TaskChangeFile file = changedFile(entry.path, status != statuses.end() ? status->second : "modified");
        file.added = entry.added.value_or(0);
        file.deleted = entry.deleted.value_or(0);
        file.binary = entry.binary();
        out.added += file.added;
        out.deleted += file.deleted;
        out.files.push_back(std::move(file));
    }

    // Bytes that are no UTF-8 become U+FFFD before the cut, so the reply
    // stays within its size.
    std::string diff = pairwell::json::wellFormedUtf8(patch.output);
    const std::size_t keep = wholeSectionsWithin(diff, kMaxChangesDiff);
    const bool cut = patchCut || keep < diff.size();
    diff.resize(keep);
    const DiffSpace space{.room = kMaxChangesDiff - diff.size(), .cut = cut};
    UntrackedScan untracked = co_await scanOffLoop(top, std::move(others.output), space);
    if (othersCut) {
        untracked.unlisted += 1;
        untracked.truncated = true;
    }
    out.truncated = untracked.truncated;
    out.added += untracked.added;
    std::move(untracked.files.begin(), untracked.files.end(), std::back_inserter(out.files));
    if (untracked.unlisted > 0)
        out.unlisted = untracked.unlisted;
    out.diff = std::move(diff) + untracked.diff;
    co_return out;
}

QCoro::Task<UntrackedScan> ChangesReader::scanOffLoop(std::filesystem::path top, std::string listing,
                                                      DiffSpace space) const
{
    // Shared with the job: whichever ends last frees them.
    auto result = std::make_shared<UntrackedScan>();
    auto input = std::make_shared<const std::string>(std::move(listing));
    WorkerThread::Work job = [result, input, top, space](const std::atomic<bool> &stopping) {
        *result = scanUntracked(top, *input, space, stopping);
    };
    const bool ran = co_await m_worker.run(std::move(job));
    if (!ran)
        throw ServiceEnding{};
    co_return std::move(*result);
}

} // namespace quillmere::workspace
