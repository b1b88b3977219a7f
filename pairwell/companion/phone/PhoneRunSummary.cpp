#include "pairwell/companion/phone/PhoneRunSummary.h"

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/PhoneTask.h"
#include "pairwell/taskviews/Coding.h"

namespace pairwell {

PhoneRunSummary PhoneRunSummary::make(std::string id, PhoneAgent agent, Phase phase, Timestamp updatedAt,
                                      std::optional<bool> canRequestStop, std::optional<bool> stopRequested,
                                      std::optional<TaskChangesSummary> changes,
                                      std::optional<PhoneAgent> handedOffFrom)
{
    return PhoneRunSummary{.id = std::move(id),
                           .agent = agent,
                           .phase = phase,
                           .updatedAt = updatedAt,
                           .canRequestStop = canRequestStop,
                           .stopRequested = stopRequested,
                           .changes = changes,
                           .handedOffFrom =
                               handedOffFrom ? std::optional<std::string>(json::textOf(*handedOffFrom)) : std::nullopt};
}

std::optional<PhoneAgent> PhoneRunSummary::previousAgent() const
{
    return handedOffFrom ? json::valueOf<PhoneAgent>(*handedOffFrom) : std::nullopt;
}

std::optional<std::string> PhoneTrashedTask::displayTaskID() const
{
    return PhoneTask::canonicalTaskID(taskKey);
}

PhoneRunSummary decode(const json::Value &v, const json::Path &p, json::Tag<PhoneRunSummary>)
{
    const json::Object o(v, p);
    // A newer host's phase must not break an older reader: any other text is
    // `unknown`, but a phase that is no text at all is still malformed.
    const std::string phaseText = o.required<std::string>("phase");
    return PhoneRunSummary{
        .id = o.required<std::string>("id"),
        .agent = o.required<PhoneAgent>("agent"),
        .phase = json::valueOf<PhoneRunSummary::Phase>(phaseText).value_or(PhoneRunSummary::Phase::unknown),
        .updatedAt = o.required<Timestamp>("updatedAt"),
        .canRequestStop = o.optional<bool>("canRequestStop"),
        .stopRequested = o.optional<bool>("stopRequested"),
        .changes = o.optional<TaskChangesSummary>("changes"),
        .handedOffFrom = o.optional<std::string>("handedOffFrom")};
}

json::Value encode(const PhoneRunSummary &summary)
{
    json::Value out{{"id", summary.id},
                    {"agent", json::encode(summary.agent)},
                    {"phase", std::string(json::textOf(summary.phase))},
                    {"updatedAt", encode(summary.updatedAt)}};
    coding::putOptional(out, "canRequestStop", summary.canRequestStop);
    coding::putOptional(out, "stopRequested", summary.stopRequested);
    coding::putOptional(out, "changes", summary.changes);
    coding::putOptional(out, "handedOffFrom", summary.handedOffFrom);
    return out;
}

PhoneTrashedTask decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTrashedTask>)
{
    const json::Object o(v, p);
    return PhoneTrashedTask{.id = o.required<std::string>("id"),
                            .projectID = o.required<std::string>("projectID"),
                            .title = o.required<std::string>("title"),
                            .revision = o.required<std::int64_t>("revision"),
                            .updatedAt = o.optional<Timestamp>("updatedAt"),
                            .deletedAt = o.optional<Timestamp>("deletedAt"),
                            .taskKey = o.optional<std::string>("taskKey")};
}

json::Value encode(const PhoneTrashedTask &task)
{
    json::Value out{{"id", task.id}, {"projectID", task.projectID}, {"title", task.title}, {"revision", task.revision}};
    coding::putOptional(out, "updatedAt", task.updatedAt);
    coding::putOptional(out, "deletedAt", task.deletedAt);
    coding::putOptional(out, "taskKey", task.taskKey);
    return out;
}

} // namespace pairwell
