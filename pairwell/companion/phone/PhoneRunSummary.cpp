#include "pairwell/companion/phone/PhoneRunSummary.h"

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/PhoneTask.h"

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

json::Value encode(const PhoneRunSummary &summary)
{
    return json::encodeFields(summary);
}

json::Value encode(const PhoneTrashedTask &task)
{
    return json::encodeFields(task);
}

} // namespace pairwell
