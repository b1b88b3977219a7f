#pragma once

#include "service/records/AgentRun.h"
#include "service/records/TaskWork.h"
#include "ui/task/pane/logic/WorkPaneRules.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace quillmere::task {

// What the Logs tab shows: waiting for the first reply, its failure, the
// notice of a run with nothing to show, or the log and output blocks.
struct LogsContent
{
    enum class Kind { loading, notice, blocks };
    Kind kind = Kind::loading;
    std::optional<PaneNotice> notice;

    friend bool operator==(const LogsContent &, const LogsContent &) = default;
};
LogsContent logsContent(const std::optional<TaskLogsResult> &result, const std::optional<QString> &error);

// An output entry's identity: when it was made, then what made it.
std::string outputIdentity(const TaskLogsResult::Output &output);

// The logs are read again this long after a reply, while the run is active
// and the newest good reply names a log file; a run without one is read
// only on its run events.
inline constexpr std::chrono::milliseconds kLogsPollInterval{3000};
bool pollsLogs(bool runActive, const std::optional<TaskLogsResult> &result);

// What restarts the logs' loading: a run event of the task, another run, or
// the run becoming active or not.
struct LogsKey
{
    std::optional<std::string> runId;
    bool active = false;

    friend bool operator==(const LogsKey &, const LogsKey &) = default;
};
LogsKey logsKey(const std::optional<AgentRun> &run);

} // namespace quillmere::task
