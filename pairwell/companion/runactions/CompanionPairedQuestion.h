#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// Signs forwarded questions: 31 characters and a NUL.
inline constexpr std::string_view kCompanionQuestionLabel{"Quillmere companion question v2\0", 32};

// A run's pending request as the computer forwards it to a paired phone:
// one or more multiple-choice questions, or a permission request. Decoding
// checks types only; `validate` holds the bounds.
struct CompanionPairedQuestion
{
    struct Question
    {
        struct Choice
        {
            std::string id;
            std::string title;
            std::string detail; // may be empty
            friend bool operator==(const Choice &, const Choice &) = default;
        };

        std::string id;
        std::string text;
        bool multiple = false; // more than one choice may be picked
        std::vector<Choice> choices;
        friend bool operator==(const Question &, const Question &) = default;
    };

    struct Permission
    {
        std::string title;
        std::string details;
        friend bool operator==(const Permission &, const Permission &) = default;
    };

    std::string taskID;
    std::string runID;
    std::int64_t taskRevision = 0; // the answer's expected task revision
    std::string requestID;
    json::Bytes requestDigest; // 32 bytes from the service, pinning the exact request
    std::vector<Question> questions; // empty for a permission request
    std::optional<Permission> permission;

    const json::Bytes &id() const { return requestDigest; }

    // The scope an answer needs: `approve` for a permission request, `answer`
    // otherwise.
    CompanionCommandScope scope() const;

    // Throws CompanionAuthorizationError(invalidPayload) at the first bound
    // broken. Lengths are UTF-8 bytes as held; ids compare as Unicode text
    // (canonically equivalent spellings are one id).
    void validate() const;

    // Whether the map (question id → chosen choice ids) answers every
    // question and nothing else. Never true for a permission request.
    bool canAnswer(const std::map<std::string, std::vector<std::string>> &choices) const;

    friend bool operator==(const CompanionPairedQuestion &, const CompanionPairedQuestion &) = default;
};

// A question as the computer signs it for one device.
struct SignedCompanionQuestion
{
    struct Payload
    {
        Uuid id;                 // the carrying record's and frame's id
        CompanionDate expiresAt; // the carrying record's expiry
        CompanionPairedQuestion question;
        friend bool operator==(const Payload &, const Payload &) = default;
    };

    Payload payload;
    json::Bytes signature; // the host's Ed25519 signature over `bytes(payload)`

    // The label, then the payload's JSON with sorted keys and "/" unescaped.
    static json::Bytes bytes(const Payload &payload);

    friend bool operator==(const SignedCompanionQuestion &, const SignedCompanionQuestion &) = default;
};

// The phone's answer while it travels, kept to match the computer's receipt.
struct CompanionPairedAnswer
{
    std::string taskID;
    std::string runID;
    std::int64_t taskRevision = 0;
    json::Bytes requestDigest;
    std::int64_t generation = 0;
    std::optional<bool> permission; // the decision on a permission request
    CompanionControlRecord record;  // the command record that carries the answer
    json::Bytes fingerprint;        // the answer command's fingerprint

    const Uuid &id() const { return record.id; }

    friend bool operator==(const CompanionPairedAnswer &, const CompanionPairedAnswer &) = default;
};

// The computer's view of an authenticated answer command.
struct CompanionAuthenticatedAnswer
{
    CompanionCommand command;
    CompanionCommand::Reply answer;
    json::Bytes fingerprint;
};

constexpr auto fieldsOf(json::Tag<CompanionPairedQuestion::Question::Choice>)
{
    using T = CompanionPairedQuestion::Question::Choice;
    return std::tuple{json::field("id", &T::id), json::field("title", &T::title), json::field("detail", &T::detail)};
}

constexpr auto fieldsOf(json::Tag<CompanionPairedQuestion::Question>)
{
    using json::field;
    using T = CompanionPairedQuestion::Question;
    return std::tuple{field("id", &T::id), field("text", &T::text), field("multiple", &T::multiple),
                      field("choices", &T::choices)};
}

constexpr auto fieldsOf(json::Tag<CompanionPairedQuestion::Permission>)
{
    using T = CompanionPairedQuestion::Permission;
    return std::tuple{json::field("title", &T::title), json::field("details", &T::details)};
}

constexpr auto fieldsOf(json::Tag<CompanionPairedQuestion>)
{
    using json::field;
    using T = CompanionPairedQuestion;
    return std::tuple{field("taskID", &T::taskID),
                      field("runID", &T::runID),
                      field("taskRevision", &T::taskRevision),
                      field("requestID", &T::requestID),
                      field("requestDigest", &T::requestDigest, json::base64),
                      field("questions", &T::questions),
                      field("permission", &T::permission)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionQuestion::Payload>)
{
    using json::field;
    using T = SignedCompanionQuestion::Payload;
    return std::tuple{field("id", &T::id), field("expiresAt", &T::expiresAt), field("question", &T::question)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionQuestion>)
{
    using T = SignedCompanionQuestion;
    return std::tuple{json::field("payload", &T::payload), json::field("signature", &T::signature, json::base64)};
}

constexpr auto fieldsOf(json::Tag<CompanionPairedAnswer>)
{
    using json::field;
    using T = CompanionPairedAnswer;
    return std::tuple{field("taskID", &T::taskID),
                      field("runID", &T::runID),
                      field("taskRevision", &T::taskRevision),
                      field("requestDigest", &T::requestDigest, json::base64),
                      field("generation", &T::generation),
                      field("permission", &T::permission),
                      field("record", &T::record),
                      field("fingerprint", &T::fingerprint, json::base64)};
}

// Each read through its fields (types only: `validate` holds the bounds) and
// written the same way.
json::Value encode(const CompanionPairedQuestion &question);
json::Value encode(const SignedCompanionQuestion::Payload &payload);
json::Value encode(const SignedCompanionQuestion &signedQuestion);
json::Value encode(const CompanionPairedAnswer &answer);

} // namespace pairwell
