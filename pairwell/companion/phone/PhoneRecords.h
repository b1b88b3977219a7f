#pragma once

// The small records of the phone's view of the workspace besides the task:
// projects, comments, an agent's pickup of a task, and the agent settings.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Json.h"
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

PhoneProject decode(const json::Value &v, const json::Path &p, json::Tag<PhoneProject>);
json::Value encode(const PhoneProject &project);
PhoneComment decode(const json::Value &v, const json::Path &p, json::Tag<PhoneComment>);
json::Value encode(const PhoneComment &comment);
PhoneAgentPickup decode(const json::Value &v, const json::Path &p, json::Tag<PhoneAgentPickup>);
json::Value encode(const PhoneAgentPickup &pickup);
AgentModelChoice decode(const json::Value &v, const json::Path &p, json::Tag<AgentModelChoice>);
json::Value encode(const AgentModelChoice &choice);
PhoneAgentChoices decode(const json::Value &v, const json::Path &p, json::Tag<PhoneAgentChoices>);
json::Value encode(const PhoneAgentChoices &choices);

} // namespace pairwell
