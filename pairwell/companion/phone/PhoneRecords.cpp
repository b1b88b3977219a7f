#include "pairwell/companion/phone/PhoneRecords.h"

#include "pairwell/taskviews/Coding.h"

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

PhoneProject decode(const json::Value &v, const json::Path &p, json::Tag<PhoneProject>)
{
    const json::Object o(v, p);
    return PhoneProject{.id = o.required<std::string>("id"),
                        .name = o.required<std::string>("name"),
                        .createdAt = o.optional<Timestamp>("createdAt")};
}

json::Value encode(const PhoneProject &project)
{
    json::Value out{{"id", project.id}, {"name", project.name}};
    coding::putOptional(out, "createdAt", project.createdAt);
    return out;
}

PhoneComment decode(const json::Value &v, const json::Path &p, json::Tag<PhoneComment>)
{
    const json::Object o(v, p);
    return PhoneComment{.id = o.required<std::string>("id"),
                        .text = o.required<std::string>("text"),
                        .createdAt = o.required<std::string>("createdAt"),
                        .delivery = o.optional<std::string>("delivery"),
                        .pickedUpAt = o.optional<std::string>("pickedUpAt"),
                        .source = o.optional<std::string>("source"),
                        .actedOnAt = o.optional<std::string>("actedOnAt"),
                        .activityID = o.optional<std::string>("activityID"),
                        .activityState = o.optional<std::string>("activityState")};
}

json::Value encode(const PhoneComment &comment)
{
    json::Value out{{"id", comment.id}, {"text", comment.text}, {"createdAt", comment.createdAt}};
    coding::putOptional(out, "delivery", comment.delivery);
    coding::putOptional(out, "pickedUpAt", comment.pickedUpAt);
    coding::putOptional(out, "source", comment.source);
    coding::putOptional(out, "actedOnAt", comment.actedOnAt);
    coding::putOptional(out, "activityID", comment.activityID);
    coding::putOptional(out, "activityState", comment.activityState);
    return out;
}

PhoneAgentPickup decode(const json::Value &v, const json::Path &p, json::Tag<PhoneAgentPickup>)
{
    const json::Object o(v, p);
    return PhoneAgentPickup{.id = o.required<std::string>("id"), .at = o.required<Timestamp>("at")};
}

json::Value encode(const PhoneAgentPickup &pickup)
{
    return json::Value{{"id", pickup.id}, {"at", encode(pickup.at)}};
}

AgentModelChoice decode(const json::Value &v, const json::Path &p, json::Tag<AgentModelChoice>)
{
    const json::Object o(v, p);
    return AgentModelChoice{.agent = o.required<PhoneAgent>("agent"),
                            .id = o.required<std::string>("id"),
                            .title = o.required<std::string>("title")};
}

json::Value encode(const AgentModelChoice &choice)
{
    return json::Value{{"agent", json::encode(choice.agent)}, {"id", choice.id}, {"title", choice.title}};
}

PhoneAgentChoices decode(const json::Value &v, const json::Path &p, json::Tag<PhoneAgentChoices>)
{
    const json::Object o(v, p);
    return PhoneAgentChoices{.defaultAgent = o.optional<PhoneAgent>("defaultAgent"),
                             .availableAgents = o.optional<std::vector<PhoneAgent>>("availableAgents"),
                             .agentModels = o.optional<std::vector<AgentModelChoice>>("agentModels")};
}

json::Value encode(const PhoneAgentChoices &choices)
{
    json::Value out = json::Value::object();
    coding::putOptional(out, "defaultAgent", choices.defaultAgent);
    coding::putOptional(out, "availableAgents", choices.availableAgents);
    coding::putOptional(out, "agentModels", choices.agentModels);
    return out;
}

} // namespace pairwell
