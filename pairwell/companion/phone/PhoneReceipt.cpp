#include "pairwell/companion/phone/PhoneReceipt.h"

#include "pairwell/taskviews/Coding.h"

namespace pairwell {

bool PhoneReceipt::isSettled(std::int64_t workspaceRevision) const
{
    switch (outcome) {
    case Outcome::rejected:
        return true;
    case Outcome::waiting:
        return false;
    case Outcome::applied:
        return revision && workspaceRevision >= *revision;
    }
    return false;
}

PhoneReceipt PhoneReceipt::stub() const
{
    return PhoneReceipt{.requestID = requestID,
                        .outcome = outcome,
                        .revision = revision,
                        .message = std::string(historyAssetMarker),
                        .createdTaskID = std::nullopt,
                        .history = std::nullopt,
                        .activity = std::nullopt,
                        .changes = std::nullopt};
}

bool PhoneReceipt::matchesStub(const PhoneReceipt &whole) const
{
    return whole.requestID == requestID && whole.outcome == outcome && whole.revision == revision;
}

PhoneReceipt decode(const json::Value &v, const json::Path &p, json::Tag<PhoneReceipt>)
{
    const json::Object o(v, p);
    return PhoneReceipt{.requestID = o.required<Uuid>("requestID"),
                        .outcome = o.required<PhoneReceipt::Outcome>("outcome"),
                        .revision = o.optional<std::int64_t>("revision"),
                        .message = o.optional<std::string>("message"),
                        .createdTaskID = o.optional<std::string>("createdTaskID"),
                        .history = o.optional<TaskHistoryPage>("history"),
                        .activity = o.optional<TaskActivityPage>("activity"),
                        .changes = o.optional<TaskChangesRecord>("changes")};
}

json::Value encode(const PhoneReceipt &receipt)
{
    json::Value out{{"requestID", encode(receipt.requestID)}, {"outcome", std::string(json::textOf(receipt.outcome))}};
    coding::putOptional(out, "revision", receipt.revision);
    coding::putOptional(out, "message", receipt.message);
    coding::putOptional(out, "createdTaskID", receipt.createdTaskID);
    coding::putOptional(out, "history", receipt.history);
    coding::putOptional(out, "activity", receipt.activity);
    coding::putOptional(out, "changes", receipt.changes);
    return out;
}

std::string CompanionSyncError::description() const
{
    switch (m_code) {
    case Code::missingWorkspace:
        return "Open Quillmere on your computer to sync your tasks.";
    case Code::unsupportedVersion:
        return "Update Quillmere on both devices to sync your tasks.";
    case Code::oversizedRecord:
        return "The Quillmere workspace is too large to sync.";
    }
    return {};
}

} // namespace pairwell
