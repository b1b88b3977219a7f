#pragma once

#include "service/records/AgentOptions.h"
#include "service/records/AgentRun.h"
#include "service/records/Conversation.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::conversation {

// Which Agent Council run the council sheet shows: a given run (a council
// result in the transcript) or, without one, the task's latest.
struct CouncilPresentation
{
    std::optional<std::string> runID;

    // Two presentations without a run are the same presentation.
    std::string id() const { return runID.value_or("latest"); }

    friend bool operator==(const CouncilPresentation &, const CouncilPresentation &) = default;
};

// Everything one task's thread holds for itself. A new thread (another task,
// or the same task after a conversation reset) starts from these defaults;
// what must outlive it (the request in flight, unsent drafts) lives in the
// workspace model.
struct ThreadState
{
    // The conversation as read so far.
    std::map<std::string, ConversationEvent> events; // by event id; entries are replaced, never removed
    std::vector<WorkComment> comments;
    std::int64_t commentsRevision = 0;
    std::optional<std::int64_t> cursor;   // largest seq merged; only grows once set
    std::optional<std::int64_t> previous; // where earlier pages start
    bool hasLoadedConversation = false;
    bool loadingEarlier = false;
    std::vector<ConversationEvent> rosterChildren;
    std::optional<std::string> conversationReadError;
    std::optional<TaskAgentRecovery> closedRecovery;

    // The composer.
    std::optional<ConversationAgentOptions> options;
    std::optional<Agent> provider;
    std::optional<std::string> selectedModel;
    std::optional<std::string> selectedEffort;
    std::map<Agent, std::vector<AgentEffortOptions::Model>> effortOptions;
    std::string draft;
    bool hasLoadedDraft = false;
    bool isolatesFiles = false;
    bool reviewingReopen = false;
    bool showsSendOptions = false;
    bool showsAgentRoster = false;
    std::optional<std::string> error;
    // The composer's sheets: dictation, window capture, and drafted text for
    // the agent it names.
    bool showsDictation = false;
    bool showsWindowCapture = false;
    std::optional<Agent> textProvider;
    std::optional<CouncilPresentation> presentedCouncil;
    // The Codex goal sheet, and the skills and commands of the agent named.
    bool showsGoal = false;
    std::optional<Agent> actionProvider;

    // Runs the user is acting on.
    std::optional<std::string> stopTarget;       // the run whose stop confirmation is open
    bool confirmingHandoffStop = false;
    std::optional<std::string> handoffAfterStop; // a hand-off waits for this run to stop
    bool confirmingDone = false;

    // The agent reply whose quote popover is open.
    std::optional<ConversationEvent> quotedReply;

    // Where the user looks.
    bool showingActivity = false;
    int requestJump = 0;
    bool taskLinkCopied = false;

    friend bool operator==(const ThreadState &, const ThreadState &) = default;
};

} // namespace quillmere::conversation
