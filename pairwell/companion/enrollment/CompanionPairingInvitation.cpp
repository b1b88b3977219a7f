#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"

#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/Unicode.h"

#include <algorithm>
#include <cmath>

namespace pairwell {

CompanionPairingInvitation CompanionPairingInvitation::make(const Uuid &workspaceID, std::string accountID,
                                                            const crypto::Ed25519PrivateKey &hostKey, CompanionDate now)
{
    // 2001 lies a whole number of seconds after 1970, so flooring the seconds
    // since 2001 floors the Unix time too, without the rounding of adding the
    // offset in double precision first.
    const CompanionDate expiresAt{std::floor(now.secondsSince2001) + kLifetimeSeconds};
    return CompanionPairingInvitation{.id = Uuid::generate(),
                                      .workspaceID = workspaceID,
                                      .accountID = std::move(accountID),
                                      .hostPublicKey = {hostKey.publicKey().begin(), hostKey.publicKey().end()},
                                      .expiresAt = expiresAt,
                                      .secret = crypto::randomBytes(kCompanionPairingSecretSize)};
}

crypto::SecretBytes CompanionPairingInvitation::trafficKey(const CompanionGrant &grant) const
{
    auto key = companionTrafficKey(workspaceID, accountID, hostPublicKey, secret, grant);
    if (!key)
        throw CompanionPairingError(CompanionPairingError::Code::wrongWorkspace);
    return std::move(*key);
}

json::Value encode(const CompanionPairingInvitation &invitation)
{
    return json::encodeFields(invitation);
}

namespace CompanionPairingCode {

namespace {

[[noreturn]] void refuse(CompanionPairingError::Code code)
{
    throw CompanionPairingError(code);
}

bool isUrlSafeBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

CompanionPairingInvitation readBody(std::string_view body)
{
    if (body.empty() || !std::all_of(body.begin(), body.end(), isUrlSafeBase64))
        refuse(CompanionPairingError::Code::invalidCode);
    std::string standard(body);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    standard.append((4 - standard.size() % 4) % 4, '=');
    const auto bytes = json::base64Decode(standard);
    if (!bytes)
        refuse(CompanionPairingError::Code::invalidCode);
    try {
        const std::string_view text(reinterpret_cast<const char *>(bytes->data()), bytes->size());
        return json::decodeAs<CompanionPairingInvitation>(json::parse(text));
    } catch (const json::DecodeError &) {
        // What exactly is wrong inside a code helps no one who typed it.
        refuse(CompanionPairingError::Code::invalidCode);
    }
}

} // namespace

std::string encode(const CompanionPairingInvitation &invitation)
{
    std::string text = json::base64Encode(json::write(pairwell::encode(invitation)));
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return std::string(kPrefix) + text;
}

CompanionPairingInvitation decode(std::string_view code, const Uuid &workspaceID, std::string_view accountID,
                                  CompanionDate now)
{
    using Code = CompanionPairingError::Code;
    const std::string_view text = unicode::trimWhitespaceAndNewlines(code);
    if (text.size() > kMaximumBytes || !text.starts_with(kPrefix))
        refuse(Code::invalidCode);
    CompanionPairingInvitation invitation = readBody(text.substr(kPrefix.size()));
    if (invitation.secret.size() != kCompanionPairingSecretSize
        || invitation.hostPublicKey.size() != crypto::kEd25519PublicKeySize)
        refuse(Code::invalidCode);
    if (invitation.workspaceID != workspaceID || invitation.accountID != accountID)
        refuse(Code::wrongWorkspace);
    const double remaining = invitation.expiresAt.secondsSince(now);
    if (!(remaining > 0) || remaining > CompanionPairingInvitation::kLifetimeSeconds)
        refuse(Code::expired);
    return invitation;
}

bool hasPrefix(std::string_view text)
{
    const std::string_view trimmedText = unicode::trimWhitespaceAndNewlines(text);
    return trimmedText.size() <= kMaximumBytes && trimmedText.starts_with(kPrefix)
           && trimmedText.size() > kPrefix.size();
}

} // namespace CompanionPairingCode

} // namespace pairwell
