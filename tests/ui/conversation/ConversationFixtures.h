#pragma once

#include "service/records/AgentOptions.h"
#include "service/records/AgentRun.h"
#include "service/records/Conversation.h"
#include "tests/model/Fixtures.h"

#include <string>

namespace quillmere::test {

inline AgentRun run(std::string id, std::string taskId, std::string state, Agent agent = Agent::claude)
{
    return AgentRun{.id = std::move(id),
                    .taskId = std::move(taskId),
                    .agent = agent,
                    .workingFolder = "/work/project",
                    .state = std::move(state),
                    .threadId = "thread-1",
                    .pickedUpAt = "2025-03-01T09:00:00Z",
                    .updatedAt = {},
                    .summary = "",
                    .approval = {},
                    .resumableStop = {},
                    .awaitingProvider = {},
                    .codexTurnId = {},
                    .stopRequestedAt = {},
                    .model = {},
                    .effort = {},
                    .usage = {},
                    .taskWorkspace = {},
                    .startCommit = {},
                    .previewUrl = {},
                    .logPath = {},
                    .changes = {},
                    .handoff = {}};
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
