#pragma once

#include "service/records/AgentRun.h"
#include "workspace-service/Context.h"
#include "workspace-service/Tasks.h"

#include <set>
#include <string>

namespace quillmere::workspace {

// Thrown by startRun when the run needs the task's own checkout and none was
// prepared for it: git makes it off the event loop, and the request is
// answered again with it (ServiceState::preparedCheckout).
struct CheckoutNeeded
{
    std::string projectFolder;
    std::string taskId;
};

// The agent connection must be ready before anything starts or resumes an
// agent: without it the agent could not reach its task.
void requireAgentConnection(Ctx &ctx);

// A move or create into "Sent to agent": checks that the agent can run
// (installed, a working folder chosen, no run of the task active), then
// queues a run with the agent, model and effort of the input and the
// dispatch comment as its first message. It starts once the request commits.
// With `ownCheckout` the run works in the task's own git checkout instead of
// the project folder.
void startRun(Ctx &ctx, const Input &in, TaskRow &task, bool ownCheckout = false);

// A message of the user to the task's agent: addressed to the latest run
// when that run is working or can resume its thread; it reaches the agent
// once the request commits. Returns whether a run takes it.
bool addressToAgent(Ctx &ctx, const std::string &taskId, const std::string &commentId, const std::string &text);

// Revision requests of the task that still wait for an agent (pending, not
// steering a turn) go with the run's next prompt, whichever run they were
// written for.
void adoptWaitingRequests(Ctx &ctx, const std::string &taskId, const std::string &runId);

// Hands every waiting revision request of an assigned task in progress to
// the task's latest run, while the agent connection is ready: the periodic
// delivery check and "check_task_comments". Returns how many went.
std::int64_t deliverWaitingRequests(Ctx &ctx);

// An agent working on the task is asked to stop (a no-op when none works).
void stopAgentWork(Ctx &ctx, const std::string &taskId);

// What "get_task_agent_run" says about resuming the run.
TaskAgentRecovery recoveryOf(const TaskRow &task, const AgentRun &run);

// The task was closed: its latest run is closed with it ("done"), an active
// one stopped.
void closeRunsOf(Ctx &ctx, const std::string &taskId);

// The tasks are about to be deleted: their runs' processes and log folders
// go once the deletion commits.
void forgetRunsOf(Ctx &ctx, const std::vector<std::string> &taskIds);

// Inserts a comment of the user: counted on the task and in its activity.
std::string insertUserComment(Ctx &ctx, TaskRow &task, const std::string &text, std::string_view delivery,
                              const std::optional<std::string> &runId);

} // namespace quillmere::workspace
