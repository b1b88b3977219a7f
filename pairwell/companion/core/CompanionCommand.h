#pragma once

#include "pairwell/companion/core/CompanionCouncilCommand.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionEnvelope.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pairwell {

// A paired phone's request to act on one agent run of one task.
struct CompanionCommand
{
    static constexpr std::int64_t kVersion = 2;
    // The longest signing JSON, the label not counted.
    static constexpr std::size_t kMaximumSigningJsonSize = 32768;

    // Answers to the run's pending questions, or a permission decision.
    struct Reply
    {
        std::string requestID;
        json::Bytes requestDigest;                               // 32 bytes naming the pending request's content
        std::map<std::string, std::vector<std::string>> choices; // question id → chosen options
        std::optional<bool> allow;                               // present exactly for a permission decision
        friend bool operator==(const Reply &, const Reply &) = default;
    };

    struct Message
    {
        std::string text;
        friend bool operator==(const Message &, const Message &) = default;
    };
    struct Answer
    {
        Reply reply;
        friend bool operator==(const Answer &, const Answer &) = default;
    };
    struct Stop
    {
        friend bool operator==(const Stop &, const Stop &) = default;
    };
    struct ReadThread
    {
        std::optional<std::string> before; // paging cursor; absent for the newest page
        friend bool operator==(const ReadThread &, const ReadThread &) = default;
    };
    struct WatchThread
    {
        std::optional<std::string> after; // watch cursor; absent for the first watch
        friend bool operator==(const WatchThread &, const WatchThread &) = default;
    };
    struct Council
    {
        CompanionCouncilCommand request;
        friend bool operator==(const Council &, const Council &) = default;
    };
    using Operation = std::variant<Message, Answer, Stop, ReadThread, WatchThread, Council>;

    // Every command made here carries 2; a decoded one keeps what it carried.
    std::int64_t version = kVersion;
    Uuid id;
    Uuid workspaceID;
    Uuid deviceID;
    std::int64_t generation = 0;
    std::string taskID;
    std::string runID;
    std::int64_t expectedTaskRevision = 0;
    CompanionDate expiresAt;
    Operation operation = Stop{};

    // The label followed by the signing JSON: keys sorted at every level,
    // "/" unescaped, `expiresAt` in milliseconds since 1970. Throws
    // CompanionAuthorizationError(invalidPayload) over 32,768 JSON bytes.
    json::Bytes signedPayload() const;

    friend bool operator==(const CompanionCommand &, const CompanionCommand &) = default;
};

// The SHA-256 of a command's signed bytes, label included: what receipts,
// thread pages and council replies carry to name the command they answer.
json::Bytes companionCommandFingerprint(const json::Bytes &signedPayload);

struct SignedCompanionCommand
{
    CompanionCommand command;
    json::Bytes signature; // Ed25519, 64 bytes

    // Signs with the device's Ed25519 key; fails as `signedPayload` does.
    static SignedCompanionCommand sign(CompanionCommand command, const crypto::Ed25519PrivateKey &key);
    static SignedCompanionCommand sign(CompanionCommand command, crypto::ByteView privateKeySeed);

    friend bool operator==(const SignedCompanionCommand &, const SignedCompanionCommand &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionCommand::Reply>)
{
    using json::field;
    using T = CompanionCommand::Reply;
    return std::tuple{field("requestID", &T::requestID), field("requestDigest", &T::requestDigest, json::base64),
                      field("choices", &T::choices), field("allow", &T::allow)};
}

// The operation is written as an object of exactly one case key.
CompanionCommand::Operation decode(const json::Value &v, const json::Path &p, json::Tag<CompanionCommand::Operation>);
json::Value encode(const CompanionCommand::Operation &operation);

// The wire form: dates as seconds since 2001.
constexpr auto fieldsOf(json::Tag<CompanionCommand>)
{
    using json::field;
    using T = CompanionCommand;
    return std::tuple_cat(companionEnvelopeFields<T>(),
                          std::tuple{field("taskID", &T::taskID), field("runID", &T::runID),
                                     field("expectedTaskRevision", &T::expectedTaskRevision),
                                     field("expiresAt", &T::expiresAt), field("operation", &T::operation)});
}

constexpr auto fieldsOf(json::Tag<SignedCompanionCommand>)
{
    using T = SignedCompanionCommand;
    return std::tuple{json::field("command", &T::command), json::field("signature", &T::signature, json::base64)};
}

json::Value encode(const CompanionCommand::Reply &reply);
json::Value encode(const CompanionCommand &command);
json::Value encode(const SignedCompanionCommand &signedCommand);

} // namespace pairwell
