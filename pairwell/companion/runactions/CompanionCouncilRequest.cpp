#include "pairwell/companion/runactions/CompanionCouncilRequest.h"

#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/core/CompanionSigning.h"

namespace pairwell {

json::Bytes SignedCompanionCouncilReply::bytes(const Payload &payload)
{
    return companionSignedBytes(kCompanionCouncilReplyLabel, encode(payload),
                                {.escapeSlashes = false, .maximumJsonSize = std::nullopt});
}

CompanionPairedCouncilRequest decode(const json::Value &v, const json::Path &p,
                                     json::Tag<CompanionPairedCouncilRequest>)
{
    const json::Object o(v, p);
    return {.taskID = o.required<std::string>("taskID"),
            .runID = o.required<std::string>("runID"),
            .action = o.required<CompanionCouncilCommand::Action>("action"),
            .generation = o.required<std::int64_t>("generation"),
            .record = o.required<CompanionControlRecord>("record"),
            .fingerprint = requiredBytes(o, "fingerprint")};
}

json::Value encode(const CompanionPairedCouncilRequest &request)
{
    return {{"taskID", request.taskID},
            {"runID", request.runID},
            {"action", json::encode(request.action)},
            {"generation", request.generation},
            {"record", encode(request.record)},
            {"fingerprint", encodeBytes(request.fingerprint)}};
}

SignedCompanionCouncilReply::Payload decode(const json::Value &v, const json::Path &p,
                                            json::Tag<SignedCompanionCouncilReply::Payload>)
{
    const json::Object o(v, p);
    return {.requestID = o.required<Uuid>("requestID"),
            .fingerprint = requiredBytes(o, "fingerprint"),
            .expiresAt = o.required<CompanionDate>("expiresAt"),
            .reply = o.required<CompanionCouncilReply>("reply")};
}

json::Value encode(const SignedCompanionCouncilReply::Payload &payload)
{
    return {{"requestID", encode(payload.requestID)},
            {"fingerprint", encodeBytes(payload.fingerprint)},
            {"expiresAt", encode(payload.expiresAt)},
            {"reply", encode(payload.reply)}};
}

SignedCompanionCouncilReply decode(const json::Value &v, const json::Path &p, json::Tag<SignedCompanionCouncilReply>)
{
    const json::Object o(v, p);
    return {.payload = o.required<SignedCompanionCouncilReply::Payload>("payload"),
            .signature = requiredBytes(o, "signature")};
}

json::Value encode(const SignedCompanionCouncilReply &signedReply)
{
    return {{"payload", encode(signedReply.payload)}, {"signature", encodeBytes(signedReply.signature)}};
}

} // namespace pairwell
