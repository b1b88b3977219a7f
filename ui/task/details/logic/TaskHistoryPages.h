#pragma once

#include "pairwell/taskviews/TaskRevision.h"
#include "service/records/WorkItem.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::task::details {

// The pages of a task's revision history that the history sheet shows, and
// the restore of one revision, guarded against a page the task has moved on
// from.
class TaskHistoryPages
{
public:
    static constexpr const char *kStale =
        "This task changed. Close history and review the latest task before restoring.";
    static constexpr const char *kRestored = "Revision restored. Newer versions remain in history.";

    struct Calls
    {
        // "get_task_history": the newest page, or the one before a version.
        std::function<QCoro::Task<std::optional<pairwell::TaskHistoryPage>>(std::string id,
                                                                            std::optional<std::int64_t> before)>
            history;
        // "get_task".
        std::function<QCoro::Task<WorkItem>(std::string id)> task;
        // "restore_task_revision" through the model's write, which refreshes the snapshot.
        std::function<QCoro::Task<>(std::string id, std::string historyID, std::int64_t expectedRevision)> restore;
    };

    TaskHistoryPages(std::string taskId, Calls calls);

    const std::optional<pairwell::TaskHistoryPage> &page() const { return m_page; }
    // A load without a cursor replaces the page; an older one is merged in.
    QCoro::Task<> load(std::optional<std::int64_t> before);
    // Returns the sentence to show; throws the failure, the local "CONFLICT"
    // before anything is written.
    QCoro::Task<std::string> restore(pairwell::TaskRevision revision);

private:
    std::string m_taskId;
    Calls m_calls;
    std::optional<pairwell::TaskHistoryPage> m_page;
};

} // namespace quillmere::task::details
