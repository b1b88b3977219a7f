#include "workspace-service/runner/TaskMoves.h"

#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunContext.h"

namespace quillmere::workspace {

void moveTaskToWork(RunContext &context, const std::string &taskId, const std::string &agentTitle)
{
    Ctx ctx{.db = context.db,
            .state = context.state,
            .now = context.now(),
            .operation = "agent_run",
            .origin = agentTitle,
            .events = {},
            .afterCommit = {},
            .recordsKey = true};
    {
        Transaction tx(ctx.db);
        auto task = loadTask(ctx.db, taskId);
        if (!task || task->deleted || task->status != WorkStatus::sent)
            return;
        task->status = WorkStatus::working;
        task->position = endPosition(ctx.db, task->boardId, WorkStatus::working);
        task->revision += 1;
        task->updatedAt = ctx.now;
        recordHistory(ctx, *task, {"status", "position"});
        recordActivity(ctx, *task, "change", agentTitle + " started working", "");
        saveTask(ctx.db, *task);
        bumpWorkspaceRevision(ctx);
        tx.commit();
    }
    context.changed();
}

} // namespace quillmere::workspace
