#include "pairwell/companion/phone/PhoneReceipt.h"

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

json::Value encode(const PhoneReceipt &receipt)
{
    return json::encodeFields(receipt);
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
