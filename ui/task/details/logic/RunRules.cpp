#include "ui/task/details/logic/RunRules.h"

#include "service/records/ErrorCodes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillmere::task::details::RunRules {

namespace {

bool hasThread(const AgentRun &run)
{
    return run.threadId.has_value();
}

} // namespace

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool showsOpen(const AgentRun &run)
{
    if (!hasThread(run))
        return false;
    return run.agent == Agent::codex || (run.agent == Agent::claude && !run.isActive());
}

QString openTitle(const AgentRun &run)
{
    return run.agent == Agent::claude ? QStringLiteral("Open in Claude") : QStringLiteral("Open conversation");
}

bool showsOpenHint(const AgentRun &run)
{
    return run.agent == Agent::claude && hasThread(run) && run.isActive();
}

bool showsResume(bool connectionReady, const std::optional<TaskAgentRecovery::Availability> &recovery)
{
    return connectionReady && recovery &&
           std::find(recovery->actions.begin(), recovery->actions.end(), "queue") != recovery->actions.end();
}

bool reopensClosed(const std::optional<TaskAgentRecovery::Availability> &recovery)
{
    return recovery && recovery->requiresReopen.value_or(false);
}

QString resumeTitle(const std::optional<TaskAgentRecovery::Availability> &recovery)
{
    return reopensClosed(recovery) ? QStringLiteral("Reopen and resume agent") : QStringLiteral("Resume agent");
}

bool canSendContinuation(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    return graphemeCount(text) <= kContinuationLimit;
}

std::string lookupKey(const AgentRun &run, std::int64_t taskRevision, bool connectionReady)
{
    return run.id + ":" + run.state + ":" + std::to_string(taskRevision) + ":" + (connectionReady ? "true" : "false");
}

std::optional<ResumeInClaude> openFallback(const AgentRun &run, const std::string &failureCode)
{
    if (run.agent != Agent::claude || !hasThread(run))
        return std::nullopt;
    if (failureCode != error_code::threadOpenFailed && failureCode != error_code::threadInUse)
        return std::nullopt;
    return ResumeInClaude{.command = QStringLiteral("/resume ") + QString::fromStdString(*run.threadId),
                          .sessionInUse = failureCode == error_code::threadInUse};
}

} // namespace quillmere::task::details::RunRules
