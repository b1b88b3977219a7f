#include "pairwell/companion/runactions/RunActionRecords.h"

#include "pairwell/json/Write.h"

namespace pairwell::runactions {

void require(bool ok, CompanionAuthorizationError::Code code)
{
    if (!ok)
        throw CompanionAuthorizationError(code);
}

CompanionSecureFrame frameOf(const CompanionControlRecord &record)
{
    const std::string_view body(reinterpret_cast<const char *>(record.body.data()), record.body.size());
    return json::decodeAs<CompanionSecureFrame>(json::parse(body));
}

CompanionControlRecord recordOf(const CompanionSecureFrame &frame, CompanionControlKind kind,
                                const CompanionGrant &grant, CompanionDate now, CompanionDate expiresAt)
{
    const std::string body = json::write(encode(frame));
    return {.id = frame.id,
            .workspaceID = grant.workspaceID,
            .deviceID = grant.deviceID,
            .kind = kind,
            .createdAt = now,
            .expiresAt = expiresAt,
            .body = json::Bytes(body.begin(), body.end())};
}

json::Bytes signatureOf(const crypto::Ed25519PrivateKey &key, const json::Bytes &signedBytes)
{
    const auto signature = key.sign(signedBytes);
    return {signature.begin(), signature.end()};
}

} // namespace pairwell::runactions
