#include "workspace-service/runner/RunContext.h"

#include "pairwell/json/Dates.h"
#include "workspace-service/ServiceLog.h"

namespace quillmere::workspace {

std::string RunContext::now() const
{
    return pairwell::json::formatIso8601(clock.now());
}

bool RunContext::updateRun(const std::string &runId, const std::function<void(StoredRun &)> &change)
{
    std::string taskId;
    {
        Transaction tx(db);
        auto run = loadRun(db, runId);
        if (!run)
            return false;
        change(*run);
        run->run.updatedAt = now();
        saveRun(db, *run);
        tx.commit();
        taskId = run->run.taskId;
    }
    taskRun(taskId);
    changed();
    return true;
}

void RunContext::taskRun(const std::string &taskId) const
{
    if (events.taskRun)
        events.taskRun(taskId);
}

void RunContext::changed() const
{
    if (events.changed)
        events.changed();
}

void RunContext::guarded(const std::function<void()> &work) const
{
    try {
        work();
    } catch (const StoreError &e) {
        qCWarning(lcServiceRuns, "SQLite %d: %s", e.code(), e.detail().c_str());
        if (e.fatal() && events.storeFailed)
            events.storeFailed(e.description());
    } catch (const std::exception &e) {
        qCWarning(lcServiceRuns, "%s", e.what());
    }
}

} // namespace quillmere::workspace
