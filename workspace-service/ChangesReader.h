#pragma once

#include "service/records/TaskWork.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/git/Git.h"
#include "workspace-service/process/WorkerThread.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// The most diff text a reply holds: whole "diff --git" sections up to it.
inline constexpr std::size_t kMaxChangesDiff = 262'144;

// Where a task's changes are read and what they are counted from: the
// folder of its newest run (the run's own task workspace, else its working
// folder), else its project's folder.
struct ChangesSource
{
    std::optional<std::string> folder;
    std::optional<std::string> base; // the commit the run's workspace started from
    std::optional<std::string> runId;
    // For a task's own checkout: the project's folder, whose repository the
    // checkout must belong to.
    std::optional<std::string> project = std::nullopt;
};

// Throws NOT_FOUND for a task that does not exist.
ChangesSource changesSourceOf(Database &db, std::string_view taskId);

// Stores the counts of a computation as the run's `changes`; true when they
// differ from what the run had (the snapshot changed).
bool storeChangesSummary(Database &db, const std::string &runId, const TaskChangesResult &changes);

struct UntrackedScan;
struct DiffSpace;

// What the folder holds against its base, through git: tracked files from
// `git diff` against the base (HEAD without one), untracked ones read by the
// service itself on `worker`, off the event loop (see UntrackedFiles.h).
// The user's index is never touched.
class ChangesReader
{
public:
    ChangesReader(Git &git, WorkerThread &worker, ChangesSource source)
        : m_git(git), m_worker(worker), m_source(std::move(source))
    {
    }

    // Throws ServiceEnding when the service ends meanwhile.
    QCoro::Task<TaskChangesResult> read() const;

private:
    // The output of a command that reads; throws with git's reason.
    QCoro::Task<GitResult> git(std::shared_ptr<const RepositoryView> view, std::vector<std::string> arguments,
                               qsizetype outputCap = 64 * 1024 * 1024, std::string input = {}) const;
    QCoro::Task<std::string> revisionToCompare(std::shared_ptr<const RepositoryView> view,
                                               TaskChangesResult &out) const;
    QCoro::Task<UntrackedScan> scanOffLoop(std::filesystem::path top, std::string listing, DiffSpace space) const;

    Git &m_git;
    WorkerThread &m_worker;
    ChangesSource m_source;
};

// Joins the requests for one task: while a computation runs, the requests
// that come meanwhile wait for one fresh computation after it, so a burst of
// run events costs two diffs, not fifty.
template <class Result> class SharedComputations
{
public:
    using Deliver = std::function<void(const Result &)>;
    // Starts the computation for a key and calls `done` once with its result.
    using Start = std::function<void(const std::string &key, std::function<void(Result)> done)>;

    explicit SharedComputations(Start start) : m_start(std::move(start)) {}

    // `deliver` may be empty: a computation nobody waits for.
    void request(const std::string &key, Deliver deliver)
    {
        Slot &slot = m_slots[key];
        if (slot.running) {
            slot.next.push_back(std::move(deliver));
            return;
        }
        slot.running = true;
        slot.current.push_back(std::move(deliver));
        launch(key);
    }

    bool running(const std::string &key) const { return m_slots.contains(key); }

private:
    struct Slot
    {
        bool running = false;
        std::vector<Deliver> current;
        std::vector<Deliver> next;
    };

    void launch(const std::string &key)
    {
        m_start(key, [this, key](Result result) {
            Slot &slot = m_slots[key];
            std::vector<Deliver> waiting = std::exchange(slot.current, {});
            if (slot.next.empty()) {
                m_slots.erase(key);
            } else {
                slot.current = std::exchange(slot.next, {});
                launch(key);
            }
            for (const Deliver &deliver : waiting)
                if (deliver)
                    deliver(result);
        });
    }

    Start m_start;
    std::map<std::string, Slot> m_slots;
};

} // namespace quillmere::workspace
