#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairwell {

// One page of an agent run's conversation, as the computer answers a paired
// phone's read or watch command. Also the reply record of the workspace
// service's paired thread operations.
struct CompanionTaskThreadPage
{
    enum class Status { available, changed, unchanged };

    struct Message
    {
        std::string id;        // 1 to 240 UTF-8 bytes, unique within the page
        std::string author;    // at most 500 bytes
        std::string text;      // at most 4,500 bytes
        std::string createdAt; // at most 50 bytes, kept as the service wrote it
        bool user = false;     // the user's own entry
        friend bool operator==(const Message &, const Message &) = default;
    };

    static constexpr std::size_t maximumMessages = 24;

    Status status = Status::available;
    std::string taskID;
    std::string runID;
    std::vector<Message> messages;
    std::optional<std::string> before; // paging cursor for older entries
    std::optional<std::string> cursor; // watch position: 64 lower-case hex digits

    // The answer when a request can no longer be served.
    static CompanionTaskThreadPage changed(std::string taskID, std::string runID);

    // Throws CompanionAuthorizationError(invalidPayload) unless the page is a
    // well-formed answer to `command` (a read or a watch of the same task and
    // run). Checked before a page is signed, so a bad page is never sent.
    void validate(const CompanionCommand &command) const;

    friend bool operator==(const CompanionTaskThreadPage &, const CompanionTaskThreadPage &) = default;
};

constexpr json::EnumTable<CompanionTaskThreadPage::Status, 3> enumTexts(json::Tag<CompanionTaskThreadPage::Status>)
{
    return {{
        {CompanionTaskThreadPage::Status::available, "available"},
        {CompanionTaskThreadPage::Status::changed, "changed"},
        {CompanionTaskThreadPage::Status::unchanged, "unchanged"},
    }};
}

// The phone's record of a thread request it sent, matched against the page
// that answers it.
struct CompanionTaskThreadRequest
{
    std::string taskID;
    std::string runID;
    std::optional<std::string> before; // a read's cursor; absent for a watch
    std::int64_t generation = 0;
    CompanionControlRecord record; // the command record that carried the request
    json::Bytes fingerprint;       // the command's fingerprint

    const Uuid &id() const { return record.id; }

    friend bool operator==(const CompanionTaskThreadRequest &, const CompanionTaskThreadRequest &) = default;
};

// The computer's view of an authenticated read or watch command.
struct CompanionAuthenticatedThreadRequest
{
    CompanionCommand command;
    std::optional<std::string> before;
    json::Bytes fingerprint;

    bool watchesForChanges() const;
    std::optional<std::string> after() const;
};

// A page as the host signs it.
struct SignedCompanionThreadPage
{
    struct Payload
    {
        Uuid requestID; // the answered command's id
        json::Bytes fingerprint;
        CompanionDate expiresAt; // the expiry of the record that carries the page
        CompanionTaskThreadPage page;
        friend bool operator==(const Payload &, const Payload &) = default;
    };

    Payload payload;
    json::Bytes signature; // the host's Ed25519 signature over `bytes(payload)`

    // The label, then the payload's JSON with sorted keys, "/" unescaped and
    // dates as seconds since 2001; no size limit.
    static json::Bytes bytes(const Payload &payload);

    friend bool operator==(const SignedCompanionThreadPage &, const SignedCompanionThreadPage &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionTaskThreadPage::Message>)
{
    using json::field;
    using T = CompanionTaskThreadPage::Message;
    return std::tuple{field("id", &T::id), field("author", &T::author), field("text", &T::text),
                      field("createdAt", &T::createdAt), field("user", &T::user)};
}

constexpr auto fieldsOf(json::Tag<CompanionTaskThreadPage>)
{
    using json::field;
    using T = CompanionTaskThreadPage;
    return std::tuple{field("status", &T::status),     field("taskID", &T::taskID), field("runID", &T::runID),
                      field("messages", &T::messages), field("before", &T::before), field("cursor", &T::cursor)};
}

constexpr auto fieldsOf(json::Tag<CompanionTaskThreadRequest>)
{
    using json::field;
    using T = CompanionTaskThreadRequest;
    return std::tuple{field("taskID", &T::taskID), field("runID", &T::runID),
                      field("before", &T::before), field("generation", &T::generation),
                      field("record", &T::record), field("fingerprint", &T::fingerprint, json::base64)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionThreadPage::Payload>)
{
    using json::field;
    using T = SignedCompanionThreadPage::Payload;
    return std::tuple{field("requestID", &T::requestID), field("fingerprint", &T::fingerprint, json::base64),
                      field("expiresAt", &T::expiresAt), field("page", &T::page)};
}

constexpr auto fieldsOf(json::Tag<SignedCompanionThreadPage>)
{
    using T = SignedCompanionThreadPage;
    return std::tuple{json::field("payload", &T::payload), json::field("signature", &T::signature, json::base64)};
}

// Each read through its fields and written the same way.
json::Value encode(const CompanionTaskThreadPage &page);
json::Value encode(const CompanionTaskThreadRequest &request);
json::Value encode(const SignedCompanionThreadPage::Payload &payload);
json::Value encode(const SignedCompanionThreadPage &signedPage);

} // namespace pairwell
