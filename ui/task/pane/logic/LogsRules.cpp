#include "ui/task/pane/logic/LogsRules.h"

#include "model/WorkspaceModel.h"

namespace quillmere::task {

LogsContent logsContent(const std::optional<TaskLogsResult> &result, const std::optional<QString> &error)
{
    using Kind = LogsContent::Kind;
    if (!result) {
        if (!error)
            return {.kind = Kind::loading, .notice = std::nullopt};
        return {.kind = Kind::notice,
                .notice =
                    PaneNotice{QStringLiteral("exclamationmark.triangle"), QStringLiteral("Logs didn’t load"), *error}};
    }
    if (!result->log && result->output.empty())
        return {.kind = Kind::notice,
                .notice = PaneNotice{QStringLiteral("text.alignleft"), QStringLiteral("No logs yet"),
                                     QStringLiteral("Command output from the run appears here, along with any log "
                                                    "file the agent reports.")}};
    return {.kind = Kind::blocks, .notice = std::nullopt};
}

std::string outputIdentity(const TaskLogsResult::Output &output)
{
    return output.createdAt + output.title;
}

bool pollsLogs(bool runActive, const std::optional<TaskLogsResult> &result)
{
    return runActive && result && result->log;
}

LogsKey logsKey(const std::optional<AgentRun> &run)
{
    if (!run)
        return {};
    return {.runId = run->id, .active = run->isActive()};
}

} // namespace quillmere::task
