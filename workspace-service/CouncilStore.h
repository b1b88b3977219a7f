#pragma once

// The Agent Council's stored consultations: a run, and its seats (the
// advisers in their order, then the synthesis under the role "synthesis").

#include "service/records/AgentTools.h"
#include "workspace-service/Columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere::workspace {

using council::kSynthesisRole;

struct CouncilRunRow
{
    std::string id;
    std::string taskId;
    std::string requestId; // names the start that made it
    // A state the store holds and this version does not know reads as final.
    council::RunState state = council::RunState::interrupted;
    std::string question;
    std::vector<council::SharedContext> context;
    Agent synthesis = Agent::claude;
    bool outdated = false; // an adviser answered again after the recommendation
    std::optional<std::string> failure;
    std::string createdAt;
    std::string updatedAt;
};

// The context as the JSON text it is stored as.
std::string contextText(const std::vector<council::SharedContext> &context);
std::vector<council::SharedContext> contextOf(const std::string &text);

constexpr auto columnsOf(sql::Tag<CouncilRunRow>)
{
    using sql::column;
    using T = CouncilRunRow;
    return sql::Table{"council_runs", std::tuple{
                                          column("id", &T::id),
                                          column("task_id", &T::taskId),
                                          column("request_id", &T::requestId),
                                          column("state", &T::state),
                                          column("question", &T::question),
                                          sql::converted<T>(
                                              "context", [](const T &run) { return contextText(run.context); },
                                              [](T &run, std::string text) { run.context = contextOf(text); }),
                                          column("synthesis", &T::synthesis),
                                          column("recommendation_outdated", &T::outdated),
                                          column("failure", &T::failure),
                                          column("created_at", &T::createdAt),
                                          column("updated_at", &T::updatedAt),
                                      }};
}

// One adviser of a run, or its synthesis. Its key is the run and the role.
struct CouncilSeatRow
{
    std::string runId;
    std::string role; // the adviser's agent, or "synthesis"
    std::int64_t position = 0;
    Agent agent = Agent::claude;
    std::string modelTitle;
    std::string effectiveModel;
    std::string effort;
    bool installed = false;
    std::optional<council::SeatState> state; // none: not started
    std::int64_t attempts = 0;
    std::optional<std::string> failure;
    std::optional<std::string> answer;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<double> costUSD;
    bool hasUsage = false; // the agent reported its usage

    bool isSynthesis() const { return role == kSynthesisRole; }
    std::optional<AgentRun::Usage> usage() const;
};

constexpr auto columnsOf(sql::Tag<CouncilSeatRow>)
{
    using sql::column;
    using T = CouncilSeatRow;
    return sql::Table{"council_seats", std::tuple{
                                           column("run_id", &T::runId),
                                           column("role", &T::role),
                                           column("position", &T::position),
                                           column("agent", &T::agent),
                                           column("model_title", &T::modelTitle),
                                           column("effective_model", &T::effectiveModel),
                                           column("effort", &T::effort),
                                           column("installed", &T::installed),
                                           column("state", &T::state),
                                           column("attempts", &T::attempts),
                                           column("failure", &T::failure),
                                           column("answer", &T::answer),
                                           column("input_tokens", &T::inputTokens),
                                           column("output_tokens", &T::outputTokens),
                                           column("cost_usd", &T::costUSD),
                                           column("has_usage", &T::hasUsage),
                                       }};
}

} // namespace quillmere::workspace
