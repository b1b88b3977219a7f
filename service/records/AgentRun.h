#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "service/records/Agent.h"
#include "service/records/RunState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

using pairwell::TaskChangesSummary;

// One execution of a coding agent on one task. `state` is the service's open
// vocabulary and is never validated; flags documented "absent = false" stay
// optional so a record reads back exactly as it came.
struct AgentRun
{
    struct Approval
    {
        struct Question
        {
            struct Choice
            {
                std::string id;
                std::string title;
                std::string details;

                friend bool operator==(const Choice &, const Choice &) = default;
            };

            std::string id;
            std::string text;
            bool multiple = false;
            std::vector<Choice> options;

            friend bool operator==(const Question &, const Question &) = default;
        };

        std::string id;
        std::string title;
        std::string details;
        bool canApprove = false;
        std::optional<std::vector<Question>> questions; // a non-empty list makes this a set of questions
        std::optional<std::string> requestDigest;       // offered to paired devices only as 64 hex digits
        std::optional<bool> canReviewRemotely;          // absent = false

        // Questions to answer, rather than a plain permission request.
        bool asksQuestions() const { return questions && !questions->empty(); }
        // A digest of the form paired devices echo back: 64 hexadecimal digits.
        bool hasRequestDigest() const;

        friend bool operator==(const Approval &, const Approval &) = default;
    };

    struct Usage
    {
        enum class Scope { request, turn, reported };

        Scope scope = Scope::request;
        std::optional<std::int64_t> inputTokens;
        std::optional<std::int64_t> outputTokens;
        std::optional<std::int64_t> contextLimit;
        std::optional<std::int64_t> contextUsed;
        std::optional<double> costEstimateUSD;

        friend bool operator==(const Usage &, const Usage &) = default;
    };

    struct TaskWorkspace
    {
        std::string worktree;

        friend bool operator==(const TaskWorkspace &, const TaskWorkspace &) = default;
    };

    struct Handoff
    {
        // Kept as text: a value that names no agent must not fail the run.
        std::optional<std::string> previousAgent;

        // The previous agent, or none when the text names no agent.
        std::optional<Agent> previousAgentValue() const
        {
            return previousAgent ? json::valueOf<Agent>(*previousAgent) : std::nullopt;
        }

        friend bool operator==(const Handoff &, const Handoff &) = default;
    };

    std::string id;
    std::string taskId;
    Agent agent = Agent::claude;
    std::string workingFolder;
    std::string state;
    std::optional<std::string> threadId;
    std::optional<std::string> pickedUpAt;
    std::optional<std::string> updatedAt;
    std::string summary;
    std::optional<Approval> approval;
    std::optional<bool> resumableStop;    // absent = false
    std::optional<bool> awaitingProvider; // absent = false
    std::optional<std::string> codexTurnId;
    std::optional<std::string> stopRequestedAt; // only presence matters, "" included
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<Usage> usage;
    std::optional<TaskWorkspace> taskWorkspace;
    std::optional<std::string> startCommit;
    std::optional<std::string> previewUrl;
    std::optional<std::string> logPath;
    std::optional<TaskChangesSummary> changes;
    std::optional<Handoff> handoff;

    // Byte equality is canonical equivalence here: no other sequence of code
    // points is canonically equivalent to the lower-case ASCII states.
    bool stateIs(RunState s) const { return state == json::textOf(s); }
    void setState(RunState s) { state = json::textOf(s); }
    // Queued, starting, working or needing input: the agent is at work or
    // about to be.
    bool isActive() const;
    // A question or an approval waits for the user and no stop was requested.
    bool needsUser() const;

    // The run's state as cards, the status line and the conversation show it:
    // "Stopping…", "Stopped", "Waiting for agent", "Waiting for input", or the
    // state's words capitalised ("needs-input" reads "Needs Input").
    std::string statusLabel() const;

    friend bool operator==(const AgentRun &, const AgentRun &) = default;
};

constexpr json::EnumTable<AgentRun::Usage::Scope, 3> enumTexts(json::Tag<AgentRun::Usage::Scope>)
{
    return {{
        {AgentRun::Usage::Scope::request, "request"},
        {AgentRun::Usage::Scope::turn, "turn"},
        {AgentRun::Usage::Scope::reported, "reported"},
    }};
}

AgentRun decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun>);
json::Value encode(const AgentRun &run);
AgentRun::Approval decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval>);
json::Value encode(const AgentRun::Approval &approval);
AgentRun::Approval::Question decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval::Question>);
json::Value encode(const AgentRun::Approval::Question &question);
AgentRun::Approval::Question::Choice decode(const json::Value &v, const json::Path &p,
                                            json::Tag<AgentRun::Approval::Question::Choice>);
json::Value encode(const AgentRun::Approval::Question::Choice &choice);
AgentRun::Usage decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Usage>);
json::Value encode(const AgentRun::Usage &usage);
AgentRun::TaskWorkspace decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::TaskWorkspace>);
json::Value encode(const AgentRun::TaskWorkspace &workspace);
AgentRun::Handoff decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Handoff>);
json::Value encode(const AgentRun::Handoff &handoff);

// The reply of "get_task_agent_run" (JSON null there means no information).
struct TaskAgentRecovery
{
    struct Availability
    {
        std::vector<std::string> actions;   // the application acts on "queue" only
        std::optional<bool> requiresReopen; // absent = false; sent as "reopenClosed"

        friend bool operator==(const Availability &, const Availability &) = default;
    };

    std::optional<AgentRun> run;
    Availability recovery;

    friend bool operator==(const TaskAgentRecovery &, const TaskAgentRecovery &) = default;
};

TaskAgentRecovery decode(const json::Value &v, const json::Path &p, json::Tag<TaskAgentRecovery>);
json::Value encode(const TaskAgentRecovery &recovery);
TaskAgentRecovery::Availability decode(const json::Value &v, const json::Path &p,
                                       json::Tag<TaskAgentRecovery::Availability>);
json::Value encode(const TaskAgentRecovery::Availability &availability);

} // namespace quillmere
