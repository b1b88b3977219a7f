#include "pairwell/companion/phone/PhoneRecords.h"

namespace pairwell {

std::string_view title(PhoneAgent agent)
{
    switch (agent) {
    case PhoneAgent::claude:
        return "Claude";
    case PhoneAgent::codex:
        return "Codex";
    case PhoneAgent::gemini:
        return "Gemini";
    }
    return {};
}

bool PhoneComment::isUserComment(bool hasSeparatedActivity) const
{
    return source ? *source == "user" : hasSeparatedActivity;
}

bool PhoneComment::wasActedOn() const
{
    return actedOnAt && activityID;
}

bool PhoneComment::reachedAgent() const
{
    return pickedUpAt || (delivery && *delivery == "delivered");
}

bool PhoneComment::canWithdraw() const
{
    return source && *source == "user" && !actedOnAt;
}

std::string agentDefaultTitle(PhoneAgent agent, const std::vector<AgentModelChoice> &models)
{
    if (agent == PhoneAgent::gemini)
        for (const AgentModelChoice &model : models)
            if (model.agent == PhoneAgent::gemini)
                return "Agent default (" + model.title + ")";
    return "Agent default";
}

json::Value encode(const PhoneProject &project)
{
    return json::encodeFields(project);
}

json::Value encode(const PhoneComment &comment)
{
    return json::encodeFields(comment);
}

json::Value encode(const PhoneAgentPickup &pickup)
{
    return json::encodeFields(pickup);
}

json::Value encode(const AgentModelChoice &choice)
{
    return json::encodeFields(choice);
}

json::Value encode(const PhoneAgentChoices &choices)
{
    return json::encodeFields(choices);
}

} // namespace pairwell
