#include "pairwell/companion/runactions/CompanionMessageReceipt.h"

#include "pairwell/WireErrorCodes.h"
#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionSigning.h"
#include "pairwell/crypto/Crypto.h"

#include <array>

namespace pairwell {

namespace {

using Receipt = CompanionPairedMessageReceipt;
using Outcome = Receipt::Outcome;

Receipt receiptFor(const CompanionCommand &command, const json::Bytes &fingerprint, Outcome outcome,
                   std::optional<std::int64_t> revision)
{
    return {.commandID = command.id, .fingerprint = fingerprint, .outcome = outcome, .revision = revision};
}

// The workspace service's failure codes and the outcome each gives; a code
// that only some kinds of command map is listed with those kinds.
struct FailureRow
{
    error_code::Code code;
    Outcome outcome;
    bool message, stop, answer;
};

constexpr std::array<FailureRow, 9> kFailureRows{{
    {error_code::conflict, Outcome::staleTask, true, true, true},
    {error_code::staleRun, Outcome::staleTask, true, true, true},
    {error_code::notFound, Outcome::staleTask, true, true, true},
    {error_code::staleApproval, Outcome::staleTask, false, false, true},
    {error_code::commandExpired, Outcome::expired, true, true, true},
    {error_code::invalidArgument, Outcome::unavailable, true, true, true},
    {error_code::requestKeyReused, Outcome::unavailable, true, true, true},
    {error_code::runUnavailable, Outcome::unavailable, true, true, false},
    {error_code::toolUnavailable, Outcome::unavailable, false, true, false},
}};

bool covers(const FailureRow &row, CompanionReceiptCommand command)
{
    switch (command) {
    case CompanionReceiptCommand::message:
        return row.message;
    case CompanionReceiptCommand::stop:
        return row.stop;
    case CompanionReceiptCommand::answer:
        return row.answer;
    }
    return false;
}

} // namespace

Receipt Receipt::answering(const CompanionAuthenticatedMessage &message, Outcome outcome,
                           std::optional<std::int64_t> revision)
{
    return receiptFor(message.command, message.fingerprint, outcome, revision);
}

Receipt Receipt::answering(const CompanionAuthenticatedStop &stop, Outcome outcome, std::optional<std::int64_t> revision)
{
    return receiptFor(stop.command, stop.fingerprint, outcome, revision);
}

Receipt Receipt::answering(const CompanionAuthenticatedAnswer &answer, Outcome outcome,
                           std::optional<std::int64_t> revision)
{
    return receiptFor(answer.command, answer.fingerprint, outcome, revision);
}

json::Bytes Receipt::payload() const
{
    // Checked on the reading side too, so a receipt breaking either rule is
    // refused before its signature is looked at.
    const bool wellFormed = fingerprint.size() == crypto::kSha256Size
                            && (outcome == Outcome::accepted ? revision && *revision > 0 : !revision);
    if (!wellFormed)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::invalidPayload);
    return companionSignedBytes(kCompanionMessageReceiptLabel, encode(*this),
                                {.escapeSlashes = true, .maximumJsonSize = std::nullopt});
}

CompanionFailedCommandAnswer CompanionFailedCommandAnswer::of(CompanionReceiptCommand command, std::string_view code)
{
    for (const FailureRow &row : kFailureRows)
        if (row.code == code && covers(row, command))
            return {.outcome = row.outcome, .reported = false};
    const bool waitsForConnection = code == error_code::mcpDisabled && command != CompanionReceiptCommand::stop;
    return {.outcome = std::nullopt, .reported = !waitsForConnection};
}

json::Value encode(const CompanionPairedMessage &message)
{
    return json::encodeFields(message);
}

json::Value encode(const CompanionPairedStop &stop)
{
    return json::encodeFields(stop);
}

json::Value encode(const Receipt &receipt)
{
    return json::encodeFields(receipt);
}

json::Value encode(const SignedCompanionMessageReceipt &signedReceipt)
{
    return json::encodeFields(signedReceipt);
}

} // namespace pairwell
