#pragma once

// What a confirmed action on a task's workspace shares: the reply of a
// request id confirmed before, and a hold that keeps runs out of the folder
// while git changes it, one confirmation per task at a time.

#include "workspace-service/Context.h"

#include <optional>
#include <set>
#include <string>

namespace quillmere::workspace {

class RunSupervisor;

// The reply stored under `key` for this operation, or none.
std::optional<Value> storedReply(Ctx &ctx, const std::string &key);
// Stores it, in a transaction of its own.
void storeReply(Ctx &ctx, const std::string &key, const Value &reply);

class WorkspaceHold
{
public:
    // Throws CONFLICT with `busy` while another confirmation works on the
    // task, and with `running` while a run works in the folder.
    WorkspaceHold(Ctx &ctx, const std::string &taskId, const std::string &folder, std::string holder,
                  const std::string &busy, const std::string &running);
    // Lets the folder go; runs that waited for it start.
    ~WorkspaceHold();
    WorkspaceHold(const WorkspaceHold &) = delete;
    WorkspaceHold &operator=(const WorkspaceHold &) = delete;

private:
    std::set<std::string> &m_held;
    RunSupervisor *m_runs;
    std::string m_task;
    std::string m_holder;
};

} // namespace quillmere::workspace
