#pragma once

#include "pairwell/Error.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace pairwell {

// What a control record's body holds.
enum class CompanionControlKind {
    enrollment,
    grant,
    command,
    receipt,
    attention,
    revocation,
    threadPage,
    councilReply,
    nearbyPin,
};

constexpr json::EnumTable<CompanionControlKind, 9> enumTexts(json::Tag<CompanionControlKind>)
{
    return {{
        {CompanionControlKind::enrollment, "enrollment"},
        {CompanionControlKind::grant, "grant"},
        {CompanionControlKind::command, "command"},
        {CompanionControlKind::receipt, "receipt"},
        {CompanionControlKind::attention, "attention"},
        {CompanionControlKind::revocation, "revocation"},
        {CompanionControlKind::threadPage, "threadPage"},
        {CompanionControlKind::councilReply, "councilReply"},
        {CompanionControlKind::nearbyPin, "nearbyPin"},
    }};
}

// Failures of the control-record road. Callers compare codes.
class CompanionControlTransportError : public Error
{
public:
    enum class Code { invalidRecord, payloadMismatch };

    explicit CompanionControlTransportError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    std::string description() const override;
    friend bool operator==(const CompanionControlTransportError &a, const CompanionControlTransportError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

// One envelope of the companion link. The value does not check itself on
// construction or decoding; `validate` does.
struct CompanionControlRecord
{
    static constexpr std::size_t maximumBodySize = 98304;

    Uuid id;
    Uuid workspaceID;
    Uuid deviceID; // the paired device concerned, in either direction
    CompanionControlKind kind = CompanionControlKind::command;
    CompanionDate createdAt;
    CompanionDate expiresAt;
    json::Bytes body;

    // Throws CompanionControlTransportError(invalidRecord) for an empty or
    // oversized body, then CompanionAuthorizationError(expired) for a record
    // made over a minute ahead of `now`, expired, ending before it begins, or
    // living longer than a day.
    void validate(CompanionDate now) const;

    friend bool operator==(const CompanionControlRecord &, const CompanionControlRecord &) = default;
};

// Dates as seconds since 2001; the body as Base64.
constexpr auto fieldsOf(json::Tag<CompanionControlRecord>)
{
    using json::field;
    using T = CompanionControlRecord;
    return std::tuple{field("id", &T::id),
                      field("workspaceID", &T::workspaceID),
                      field("deviceID", &T::deviceID),
                      field("kind", &T::kind),
                      field("createdAt", &T::createdAt),
                      field("expiresAt", &T::expiresAt),
                      field("body", &T::body, json::base64)};
}

json::Value encode(const CompanionControlRecord &record);

} // namespace pairwell
