#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionCouncilCommand.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/runactions/CompanionCouncilReply.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pairwell {

// Signs council replies: 36 characters and a NUL.
inline constexpr std::string_view kCompanionCouncilReplyLabel{"Quillmere companion council reply v2\0", 37};

// A council command as the phone sent it, kept until its reply arrives. Of
// the council content only the action is kept; the rest stays in the signed
// command inside `record`.
struct CompanionPairedCouncilRequest
{
    std::string taskID;
    std::string runID; // a UUID, or "latest" where the action allows it
    CompanionCouncilCommand::Action action = CompanionCouncilCommand::Action::options;
    std::int64_t generation = 0;
    CompanionControlRecord record;
    json::Bytes fingerprint;

    const Uuid &id() const { return record.id; }

    friend bool operator==(const CompanionPairedCouncilRequest &, const CompanionPairedCouncilRequest &) = default;
};

// The computer's view of an authenticated council command.
struct CompanionAuthenticatedCouncilRequest
{
    CompanionCommand command;
    CompanionCouncilCommand intent;
    json::Bytes fingerprint;
};

// A council reply bound to the request it answers, as the computer signs it.
struct SignedCompanionCouncilReply
{
    struct Payload
    {
        Uuid requestID;          // the answered command's id
        json::Bytes fingerprint; // the answered command's fingerprint
        CompanionDate expiresAt; // the carrying record's expiry
        CompanionCouncilReply reply;
        friend bool operator==(const Payload &, const Payload &) = default;
    };

    Payload payload;
    json::Bytes signature; // the host's Ed25519 signature over `bytes(payload)`

    // The label, then the payload's JSON with sorted keys and "/" unescaped;
    // nothing in the payload is checked and no size limit applies.
    static json::Bytes bytes(const Payload &payload);

    friend bool operator==(const SignedCompanionCouncilReply &, const SignedCompanionCouncilReply &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionPairedCouncilRequest>)
{
    using json::field;
    using T = CompanionPairedCouncilRequest;
    return std::tuple{field("taskID", &T::taskID), field("runID", &T::runID),
                      field("action", &T::action), field("generation", &T::generation),
                      field("record", &T::record), field("fingerprint", &T::fingerprint, json::base64)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionCouncilReply::Payload>)
{
    using json::field;
    using T = SignedCompanionCouncilReply::Payload;
    return std::tuple{field("requestID", &T::requestID), field("fingerprint", &T::fingerprint, json::base64),
                      field("expiresAt", &T::expiresAt), field("reply", &T::reply)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionCouncilReply>)
{
    using T = SignedCompanionCouncilReply;
    return std::tuple{json::field("payload", &T::payload), json::field("signature", &T::signature, json::base64)};
}

// Each read through its fields and written the same way.
json::Value encode(const CompanionPairedCouncilRequest &request);
json::Value encode(const SignedCompanionCouncilReply::Payload &payload);
json::Value encode(const SignedCompanionCouncilReply &signedReply);

} // namespace pairwell
