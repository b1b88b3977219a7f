#pragma once

#include "service/records/AgentRun.h"

#include <QString>

#include <optional>
#include <string>

namespace quillmere::task::details::RunRules {

// What the run section of the details panel offers for one run.

inline constexpr int kContinuationLimit = 10'000; // user-perceived characters

// User-perceived characters.
int graphemeCount(const QString &text);
// "Open in Claude" for a Claude run that is not active, "Open conversation"
// for any Codex run; only once the run has a thread, never for Gemini.
bool showsOpen(const AgentRun &run);
QString openTitle(const AgentRun &run);
// The hint stands where a Claude run's open button would, while it runs.
bool showsOpenHint(const AgentRun &run);
bool showsResume(bool connectionReady, const std::optional<TaskAgentRecovery::Availability> &recovery);
QString resumeTitle(const std::optional<TaskAgentRecovery::Availability> &recovery);
bool reopensClosed(const std::optional<TaskAgentRecovery::Availability> &recovery);
// Instructions with something besides white space, at most 10,000 characters.
bool canSendContinuation(const QString &text);
// What the recovery lookup is keyed by: "<run id>:<state>:<task revision>:<ready>".
std::string lookupKey(const AgentRun &run, std::int64_t taskRevision, bool connectionReady);

// "THREAD_OPEN_FAILED" or "THREAD_IN_USE" for a Claude run with a thread is
// answered with the command that resumes it in the user's own CLI.
struct ResumeInClaude
{
    QString command;
    bool sessionInUse = false;
    friend bool operator==(const ResumeInClaude &, const ResumeInClaude &) = default;
};
std::optional<ResumeInClaude> openFallback(const AgentRun &run, const std::string &failureCode);

} // namespace quillmere::task::details::RunRules
