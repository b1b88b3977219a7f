#pragma once

// What only a server administrator does to a relay: the database with its
// members, guard and query index, and the users of the computer and phones.
// The administrator's password is asked for each time and never stored.

#include "platform/relay/CouchRelayDatabase.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::relay {

inline constexpr std::string_view kComputerRole = "relay-host";
inline constexpr std::string_view kPhoneRole = "relay-phone";

// The guard every write passes: a phone creates requests, and creates and
// deletes the control records that name it in `relayUser`, nothing else; the
// computer writes all but design documents. A stolen phone password cannot
// touch the snapshot, the files, the receipts or another device's records.
extern const std::string_view kRelayGuard;

struct RelayAdministrator
{
    std::string name;
    std::string password;
};

// A connection as the administrator.
std::shared_ptr<CouchRelayDatabase> administratorConnection(const std::string &server, const std::string &database,
                                                            const RelayAdministrator &administrator,
                                                            std::optional<pairwell::crypto::Sha256Digest> pin,
                                                            const std::filesystem::path &temporaryFolder);

// Creates the database (kept when it exists), lets `members` in, and adds
// the guard and the index.
QCoro::Task<> prepareRelayDatabase(std::shared_ptr<CouchRelayDatabase> administrator, std::string database,
                                   std::vector<std::string> members);
// The users the database lets in. A database lets users in by name alone:
// roles are shared by every database of the server.
QCoro::Task<std::vector<std::string>> relayMembers(std::shared_ptr<CouchRelayDatabase> administrator,
                                                   std::string database);
// Lets `add` in and `remove` out, keeping the other names; members by role
// (a setup of an earlier version) are dropped.
QCoro::Task<> changeRelayMembers(std::shared_ptr<CouchRelayDatabase> administrator, std::string database,
                                 std::vector<std::string> add, std::vector<std::string> remove);
QCoro::Task<> dropRelayDatabase(std::shared_ptr<CouchRelayDatabase> administrator, std::string database);
QCoro::Task<> createRelayUser(std::shared_ptr<CouchRelayDatabase> administrator, std::string name, std::string password,
                              std::string_view role);
// A user that does not exist is no failure.
QCoro::Task<> deleteRelayUser(std::shared_ptr<CouchRelayDatabase> administrator, std::string name);

struct RelayUser
{
    std::string name;
    // When Quillmere made it; none for a user made otherwise.
    std::optional<pairwell::CompanionDate> createdAt;
};
// None when there is no such user.
QCoro::Task<std::optional<RelayUser>> readRelayUser(std::shared_ptr<CouchRelayDatabase> administrator,
                                                    std::string name);

// A user name as the relay makes them: lower-case letters, digits and "-",
// at most 128 bytes. Names of any other form are never acted on.
bool isRelayUserName(std::string_view name);

// A new user name for a role ("quillmere-computer-…", "quillmere-phone-…")
// and a new random password.
std::string newRelayUserName(std::string_view kind);
std::string newRelayPassword();

} // namespace quillmere::relay
