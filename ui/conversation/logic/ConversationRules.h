#pragma once

#include "model/ModelRecords.h"
#include "service/records/TaskRun.h"
#include "service/records/Workspace.h"
#include "ui/conversation/logic/ThreadState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::conversation {

// What the thread's rules read besides its own state: the task and the
// model's current values. Pointers are null where the model has nothing.
struct ThreadFacts
{
    const WorkItem &task;
    const ThreadState &state;
    const Workspace *workspace = nullptr;                    // the snapshot
    const TaskConversationSubmission *pendingRequest = nullptr; // the task's request in flight or failed
    bool reconnecting = false;
    bool serviceError = false;
};

// The composer text bound: trimmed text of at most this many UTF-16 units.
inline constexpr std::size_t kDraftLimit = 10'000;
std::size_t utf16Length(std::string_view utf8);

// A run that is there and active (`AgentRun::isActive`).
bool isActive(const AgentRun *run);

namespace rules {

// The run the conversation is about (`quillmere::latestRun`).
inline const AgentRun *latestRun(const ThreadFacts &f) { return quillmere::latestRun(f.workspace, f.task.id); }
bool agentConnectionReady(const Workspace *workspace);
bool openForWork(const WorkItem &task);

bool waiting(const ThreadFacts &f);
std::vector<ConversationEvent> childEvents(const ThreadFacts &f);
std::optional<Agent> providerChoice(const ThreadFacts &f);
std::vector<std::string> efforts(const ThreadFacts &f);
bool supportsIsolation(const ThreadFacts &f);
std::optional<std::string> serializedProjectFolder(const ThreadFacts &f);
bool canReviewHandoff(const ThreadFacts &f);
bool canStartHandoff(const ThreadFacts &f);
bool needsForcedDone(const ThreadFacts &f);
std::vector<Agent> handoffProviders(const ThreadFacts &f);
bool canReopen(const ThreadFacts &f);
bool canSend(const ThreadFacts &f);
const AgentRun *steeringTurn(const ThreadFacts &f);
// The folder "Open in editor" opens: the latest run's, else the options'.
std::optional<std::string> editorFolder(const ThreadFacts &f);

// Whether the dictation and window-capture entries show. `switchOn` is the
// environment switch equal to "1" exactly; `qaBuild` whether the build's
// identifier is a QA one.
bool canUsePreviewTool(const ThreadFacts &f, bool localAgentToolsEnabled, bool qaBuild, bool switchOn);

// Whether "Draft text with agent" shows: the service drafts texts, the draft
// has loaded, the task is open for work and an agent is chosen.
bool canDraftText(const ThreadFacts &f);
// The composer's "Agent Council": while the loaded options offer it.
bool offersCouncil(const ThreadFacts &f);
// "View advice" under a council result: the event names its run and the
// loaded options offer the council.
bool offersAdvice(const ConversationEvent &event, const std::optional<ConversationAgentOptions> &options);

// What the drafted-text sheet is built with for `agent`: the latest run's
// model and effort where it names them, else the composer's choices, and the
// model's title from the options.
struct TaskTextChoice
{
    Agent agent = Agent::claude;
    std::optional<std::string> model;
    std::optional<std::string> modelTitle;
    std::optional<std::string> effort;

    friend bool operator==(const TaskTextChoice &, const TaskTextChoice &) = default;
};
TaskTextChoice taskTextChoice(const ThreadFacts &f, Agent agent);

// Whether "Codex goal" shows: the service keeps goals, the latest run is a
// Codex run with a thread, and the task is not deleted and is in progress,
// done or archived.
bool canOpenCodexGoal(const ThreadFacts &f);
// Whether "Skills and commands" shows: the service lists actions, the task
// is open for work, there is a folder to look in (the options' working
// folder or the run's thread) and an agent is chosen.
bool canListAgentActions(const ThreadFacts &f);

// The task list's run beside a task, and whether it is worth a status.
bool rowRunWorthShowing(const AgentRun &run, WorkStatus taskStatus);

} // namespace rules

// How a composer sheet's text joins the draft: the separator put before it
// and the UTF-16 units left for the text itself (never below 0). Fixed when
// the sheet opens.
struct DraftJoin
{
    std::string separator;
    std::size_t availableLength = 0;

    friend bool operator==(const DraftJoin &, const DraftJoin &) = default;
};
// Dictation: one space, unless the draft is empty or ends in whitespace.
DraftJoin dictationJoin(std::string_view draft);
// A window capture's text or a drafted summary: a blank line after a draft
// that is not empty.
DraftJoin paragraphJoin(std::string_view draft);

// What Send does now, for the composer's decision.
enum class SendRoad { nothing, reviewReopen, recover, comment, start };
SendRoad sendRoad(const ThreadFacts &f);

} // namespace quillmere::conversation
