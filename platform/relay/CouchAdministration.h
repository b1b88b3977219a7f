#pragma once

// What only a server administrator does to a relay: the database with its
// members, guard and query index, and the users of the computer and phones.
// The administrator's password is asked for each time and never stored.

#include "platform/relay/CouchRelayDatabase.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillmere::relay {

inline constexpr std::string_view kComputerRole = "relay-host";
inline constexpr std::string_view kPhoneRole = "relay-phone";

// The guard every write passes: a phone creates requests and creates or
// deletes control records, nothing else; the computer writes all but design
// documents. A stolen phone password cannot touch the snapshot, the files or
// the receipts.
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

// Creates the database (kept when it exists), its members, the guard and the index.
QCoro::Task<> prepareRelayDatabase(std::shared_ptr<CouchRelayDatabase> administrator, std::string database);
QCoro::Task<> dropRelayDatabase(std::shared_ptr<CouchRelayDatabase> administrator, std::string database);
QCoro::Task<> createRelayUser(std::shared_ptr<CouchRelayDatabase> administrator, std::string name, std::string password,
                              std::string_view role);
// A user that does not exist is no failure.
QCoro::Task<> deleteRelayUser(std::shared_ptr<CouchRelayDatabase> administrator, std::string name);

// A new user name for a role ("quillmere-computer-…", "quillmere-phone-…")
// and a new random password.
std::string newRelayUserName(std::string_view kind);
std::string newRelayPassword();

} // namespace quillmere::relay
