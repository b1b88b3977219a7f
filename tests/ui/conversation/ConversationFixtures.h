#pragma once

#include "service/records/AgentOptions.h"
#include "service/records/AgentRun.h"
#include "service/records/Conversation.h"
#include "tests/model/Fixtures.h"
#include "tests/support/AgentRuns.h"

#include <string>

namespace quillmere::test {

// A run with a thread, picked up in the project's folder.
inline AgentRun threadRun(std::string id, std::string taskId, std::string state, Agent agent = Agent::claude)
{
    AgentRun r = agentRun(std::move(id), std::move(taskId), std::move(state), agent);
    r.workingFolder = "/work/project";
    r.threadId = "thread-1";
    r.pickedUpAt = "2025-03-01T09:00:00Z";
    return r;
}

inline ConversationEvent event(std::string id, std::int64_t seq, std::string createdAt = "2025-03-01T09:00:00Z",
                               std::string kind = "message", std::string text = "Hello",
                               std::optional<std::string> runId = std::nullopt)
{
    return ConversationEvent{.id = std::move(id),
                             .runId = std::move(runId),
                             .seq = seq,
                             .kind = std::move(kind),
                             .title = "Claude",
                             .text = std::move(text),
                             .createdAt = std::move(createdAt)};
}

inline WorkComment comment(std::string id, std::string createdAt = "2025-03-01T09:00:00Z",
                           std::string delivery = "delivered")
{
    return WorkComment{.actedOnAt = {},
                       .activityID = {},
                       .activityState = {},
                       .source = "user",
                       .id = std::move(id),
                       .text = "Please",
                       .createdAt = std::move(createdAt),
                       .delivery = std::move(delivery),
                       .pickedUpAt = {},
                       .steering = {},
                       .steerTurnId = {},
                       .agent = {},
                       .images = {}};
}

inline ConversationAgentOptions options(bool handoff = true, bool steering = true, bool isolation = true)
{
    return ConversationAgentOptions{.defaultAgent = Agent::claude,
                                    .availableAgents = {Agent::claude, Agent::codex, Agent::gemini},
                                    .agentModels = {},
                                    .supportsTaskIsolation = isolation,
                                    .supportsProviderHandoff = handoff,
                                    .supportsCodexSteering = steering,
                                    .supportsAgentCouncil = false,
                                    .supportsAgentActions = false,
                                    .supportsTaskText = false,
                                    .supportsCodexGoals = false,
                                    .workingFolder = "/work/project"};
}

} // namespace quillmere::test
