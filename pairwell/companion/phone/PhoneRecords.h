#pragma once

// The small records of the phone's view of the workspace besides the task:
// projects, comments, an agent's pickup of a task, and the agent settings.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/Timestamp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// "Claude", "Codex", "Gemini".
std::string_view title(PhoneAgent agent);

struct PhoneProject
{
    std::string id;
    std::string name;
    std::optional<Timestamp> createdAt;

    friend bool operator==(const PhoneProject &, const PhoneProject &) = default;
};

// Every field but `id` and `text` is the service's text, passed through.
struct PhoneComment
{
    std::string id;
    std::string text;
    std::string createdAt; // ISO 8601 text as the service wrote it
    std::optional<std::string> delivery;
    std::optional<std::string> pickedUpAt;
    std::optional<std::string> source; // "user" marks the user
    std::optional<std::string> actedOnAt;
    std::optional<std::string> activityID;
    std::optional<std::string> activityState;

    // Without a source the caller's flag decides.
    bool isUserComment(bool hasSeparatedActivity) const;
    bool wasActedOn() const;
    bool reachedAgent() const;
    // Only a user's comment that no agent has acted on yet.
    bool canWithdraw() const;

    friend bool operator==(const PhoneComment &, const PhoneComment &) = default;
};

struct PhoneAgentPickup
{
    std::string id; // the agent run
    Timestamp at;

    friend bool operator==(const PhoneAgentPickup &, const PhoneAgentPickup &) = default;
};

struct AgentModelChoice
{
    PhoneAgent agent = PhoneAgent::claude;
    std::string id;
    std::string title;

    friend bool operator==(const AgentModelChoice &, const AgentModelChoice &) = default;
};

// An absent list differs from an empty one.
struct PhoneAgentChoices
{
    std::optional<PhoneAgent> defaultAgent;
    std::optional<std::vector<PhoneAgent>> availableAgents;
    std::optional<std::vector<AgentModelChoice>> agentModels;

    friend bool operator==(const PhoneAgentChoices &, const PhoneAgentChoices &) = default;
};

// "Agent default", or for Gemini "Agent default (<first Gemini model's title>)".
std::string agentDefaultTitle(PhoneAgent agent, const std::vector<AgentModelChoice> &models);

constexpr auto fieldsOf(json::Tag<PhoneProject>)
{
    using json::field;
    using T = PhoneProject;
    return std::tuple{field("id", &T::id), field("name", &T::name), field("createdAt", &T::createdAt)};
}
json::Value encode(const PhoneProject &project);
constexpr auto fieldsOf(json::Tag<PhoneComment>)
{
    using json::field;
    using T = PhoneComment;
    return std::tuple{field("id", &T::id),
                      field("text", &T::text),
                      field("createdAt", &T::createdAt),
                      field("delivery", &T::delivery),
                      field("pickedUpAt", &T::pickedUpAt),
                      field("source", &T::source),
                      field("actedOnAt", &T::actedOnAt),
                      field("activityID", &T::activityID),
                      field("activityState", &T::activityState)};
}
json::Value encode(const PhoneComment &comment);
constexpr auto fieldsOf(json::Tag<PhoneAgentPickup>)
{
    using json::field;
    using T = PhoneAgentPickup;
    return std::tuple{field("id", &T::id), field("at", &T::at)};
}
json::Value encode(const PhoneAgentPickup &pickup);
constexpr auto fieldsOf(json::Tag<AgentModelChoice>)
{
    using json::field;
    using T = AgentModelChoice;
    return std::tuple{field("agent", &T::agent), field("id", &T::id), field("title", &T::title)};
}
json::Value encode(const AgentModelChoice &choice);
constexpr auto fieldsOf(json::Tag<PhoneAgentChoices>)
{
    using json::field;
    using T = PhoneAgentChoices;
    return std::tuple{field("defaultAgent", &T::defaultAgent), field("availableAgents", &T::availableAgents),
                      field("agentModels", &T::agentModels)};
}
json::Value encode(const PhoneAgentChoices &choices);

} // namespace pairwell
