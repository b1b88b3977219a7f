#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace pairwell {

// One permission of a paired device.
enum class CompanionCommandScope { message, answer, approve, stop, readThread, council };

constexpr json::EnumTable<CompanionCommandScope, 6> enumTexts(json::Tag<CompanionCommandScope>)
{
    return {{
        {CompanionCommandScope::message, "message"},
        {CompanionCommandScope::answer, "answer"},
        {CompanionCommandScope::approve, "approve"},
        {CompanionCommandScope::stop, "stop"},
        {CompanionCommandScope::readThread, "readThread"},
        {CompanionCommandScope::council, "council"},
    }};
}

// What one paired device may do in one workspace. Constructed unchecked: a key
// of the wrong length simply never verifies, and `generation` is checked by
// the frames and commands that carry it.
struct CompanionGrant
{
    Uuid workspaceID;
    Uuid deviceID;
    std::string accountID;
    std::int64_t generation = 0;
    json::Bytes publicKey; // raw Ed25519, 32 bytes when usable
    std::set<CompanionCommandScope> scopes;
    std::optional<CompanionDate> revokedAt; // absent while the grant is in force

    friend bool operator==(const CompanionGrant &, const CompanionGrant &) = default;
};

// Scopes are written in ascending order of their wire strings, so the same
// grant always gives the same text; readers accept any order and repeats.
std::set<CompanionCommandScope> decode(const json::Value &v, const json::Path &p,
                                       json::Tag<std::set<CompanionCommandScope>>);
json::Value encode(const std::set<CompanionCommandScope> &scopes);

constexpr auto fieldsOf(json::Tag<CompanionGrant>)
{
    using json::field;
    using T = CompanionGrant;
    return std::tuple{field("workspaceID", &T::workspaceID),
                      field("deviceID", &T::deviceID),
                      field("accountID", &T::accountID),
                      field("generation", &T::generation),
                      field("publicKey", &T::publicKey, json::base64),
                      field("scopes", &T::scopes),
                      field("revokedAt", &T::revokedAt)};
}

json::Value encode(const CompanionGrant &grant);

} // namespace pairwell
