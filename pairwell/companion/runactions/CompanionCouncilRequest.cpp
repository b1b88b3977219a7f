#include "pairwell/companion/runactions/CompanionCouncilRequest.h"

#include "pairwell/companion/core/CompanionSigning.h"

namespace pairwell {

json::Bytes SignedCompanionCouncilReply::bytes(const Payload &payload)
{
    return companionSignedBytes(kCompanionCouncilReplyLabel, encode(payload),
                                {.escapeSlashes = false, .maximumJsonSize = std::nullopt});
}

json::Value encode(const CompanionPairedCouncilRequest &request)
{
    return json::encodeFields(request);
}

json::Value encode(const SignedCompanionCouncilReply::Payload &payload)
{
    return json::encodeFields(payload);
}

json::Value encode(const SignedCompanionCouncilReply &signedReply)
{
    return json::encodeFields(signedReply);
}

} // namespace pairwell
