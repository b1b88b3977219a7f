#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// Signs the receipts of messages, stops and answers: 38 characters and a NUL.
inline constexpr std::string_view kCompanionMessageReceiptLabel{"Quillmere companion message receipt v2\0", 39};

// A message command as the phone sent it, kept until its receipt arrives.
struct CompanionPairedMessage
{
    std::string taskID;
    std::string text; // trimmed, exactly as the signed command carries it
    std::int64_t generation = 0;
    CompanionControlRecord record; // the command record that was sent
    json::Bytes fingerprint;

    const Uuid &id() const { return record.id; }

    friend bool operator==(const CompanionPairedMessage &, const CompanionPairedMessage &) = default;
};

// A stop command as the phone sent it.
struct CompanionPairedStop
{
    std::string taskID;
    std::string runID;
    std::int64_t generation = 0;
    CompanionControlRecord record;
    json::Bytes fingerprint;

    const Uuid &id() const { return record.id; }

    friend bool operator==(const CompanionPairedStop &, const CompanionPairedStop &) = default;
};

// The computer's view of an authenticated message or stop command.
struct CompanionAuthenticatedMessage
{
    CompanionCommand command;
    std::string text;
    json::Bytes fingerprint;
};

struct CompanionAuthenticatedStop
{
    CompanionCommand command;
    json::Bytes fingerprint;
};

// The computer's result for one message, stop or answer command.
struct CompanionPairedMessageReceipt
{
    enum class Outcome { accepted, staleTask, expired, unavailable };

    Uuid commandID;
    json::Bytes fingerprint; // the answered command's, 32 bytes in every signed receipt
    Outcome outcome = Outcome::accepted;
    std::optional<std::int64_t> revision; // the task's revision after an accepted command, and only then

    // The receipt for an authenticated command; nothing is checked until it
    // is signed or read.
    static CompanionPairedMessageReceipt answering(const CompanionAuthenticatedMessage &message, Outcome outcome,
                                                   std::optional<std::int64_t> revision);
    static CompanionPairedMessageReceipt answering(const CompanionAuthenticatedStop &stop, Outcome outcome,
                                                   std::optional<std::int64_t> revision);
    static CompanionPairedMessageReceipt answering(const CompanionAuthenticatedAnswer &answer, Outcome outcome,
                                                   std::optional<std::int64_t> revision);

    // The signed bytes: the label, then the receipt's JSON with sorted keys
    // and "/" escaped. Throws CompanionAuthorizationError(invalidPayload) for
    // a fingerprint that is not 32 bytes, an accepted receipt without a
    // revision of at least 1, or another outcome with one; signer and reader
    // alike.
    json::Bytes payload() const;

    friend bool operator==(const CompanionPairedMessageReceipt &, const CompanionPairedMessageReceipt &) = default;
};

constexpr json::EnumTable<CompanionPairedMessageReceipt::Outcome, 4>
enumTexts(json::Tag<CompanionPairedMessageReceipt::Outcome>)
{
    return {{
        {CompanionPairedMessageReceipt::Outcome::accepted, "accepted"},
        {CompanionPairedMessageReceipt::Outcome::staleTask, "staleTask"},
        {CompanionPairedMessageReceipt::Outcome::expired, "expired"},
        {CompanionPairedMessageReceipt::Outcome::unavailable, "unavailable"},
    }};
}

struct SignedCompanionMessageReceipt
{
    CompanionPairedMessageReceipt receipt;
    json::Bytes signature; // the host's Ed25519 signature over `receipt.payload()`

    friend bool operator==(const SignedCompanionMessageReceipt &, const SignedCompanionMessageReceipt &) = default;
};

// The kinds of command a receipt answers.
enum class CompanionReceiptCommand { message, stop, answer };

// How the computer answers a command whose workspace-service call failed with
// `code`: a receipt with `outcome`, or none. Without a receipt, `reported`
// says whether the failure is an error for the caller to report; a message or
// an answer refused because the agent connection is off ("MCP_DISABLED") is
// left unanswered instead.
struct CompanionFailedCommandAnswer
{
    std::optional<CompanionPairedMessageReceipt::Outcome> outcome;
    bool reported = false;

    static CompanionFailedCommandAnswer of(CompanionReceiptCommand command, std::string_view code);

    friend bool operator==(const CompanionFailedCommandAnswer &, const CompanionFailedCommandAnswer &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionPairedMessage>)
{
    using json::field;
    using T = CompanionPairedMessage;
    return std::tuple{field("taskID", &T::taskID), field("text", &T::text), field("generation", &T::generation),
                      field("record", &T::record), field("fingerprint", &T::fingerprint, json::base64)};
}

constexpr auto fieldsOf(json::Tag<CompanionPairedStop>)
{
    using json::field;
    using T = CompanionPairedStop;
    return std::tuple{field("taskID", &T::taskID), field("runID", &T::runID), field("generation", &T::generation),
                      field("record", &T::record), field("fingerprint", &T::fingerprint, json::base64)};
}

constexpr auto fieldsOf(json::Tag<CompanionPairedMessageReceipt>)
{
    using json::field;
    using T = CompanionPairedMessageReceipt;
    return std::tuple{field("commandID", &T::commandID), field("fingerprint", &T::fingerprint, json::base64),
                      field("outcome", &T::outcome), field("revision", &T::revision)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionMessageReceipt>)
{
    using T = SignedCompanionMessageReceipt;
    return std::tuple{json::field("receipt", &T::receipt), json::field("signature", &T::signature, json::base64)};
}

// Each read through its fields and written the same way.
json::Value encode(const CompanionPairedMessage &message);
json::Value encode(const CompanionPairedStop &stop);
json::Value encode(const CompanionPairedMessageReceipt &receipt);
json::Value encode(const SignedCompanionMessageReceipt &signedReceipt);

} // namespace pairwell
