#pragma once

// What the user configures of the relay, as operations (the screens are the
// phone host's): setting it up on a CouchDB server, or joining a database an
// administrator prepared; adding and removing phones; rotating the relay
// key; repairing; and checking the server against the relay's contract.

#include "pairwell/companion/cloud/RelayContract.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "platform/relay/CouchAdministration.h"
#include "platform/relay/RelayAccount.h"
#include "platform/relay/RelayLink.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::relay {

// What the setup refuses before it asks the server anything.
class RelaySetupError : public pairwell::Error
{
public:
    enum class Code { unknownPhone, invalidPin };

    explicit RelaySetupError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    std::string description() const override;

private:
    Code m_code;
};

// A server certificate's SHA-256 as the user copies it from openssl
// (`openssl x509 -noout -fingerprint -sha256`): "sha256 Fingerprint=AB:CD:…",
// or the hexadecimal digits alone, with or without colons, in either case.
// None for anything else.
std::optional<pairwell::crypto::Sha256Digest> parseCertificatePin(std::string_view text);
// The pin as openssl prints it: upper-case pairs joined by colons.
std::string certificatePinText(const pairwell::crypto::Sha256Digest &pin);

class RelaySetup
{
public:
    RelaySetup(RelayAccountStore &store, std::filesystem::path temporaryFolder);

    // Creates the database, the computer's user, the members, the guard, the
    // index and the zone record; makes the relay account and its key; keeps
    // the secrets in the keyring and forgets the administrator's password.
    QCoro::Task<RelayAccountSettings> setUp(std::string server, std::string database, RelayAdministrator administrator,
                                            std::optional<pairwell::crypto::Sha256Digest> pin = std::nullopt);
    // The same on a database an administrator prepared, as the user made for
    // this computer.
    QCoro::Task<RelayAccountSettings> join(std::string server, std::string database, std::string user,
                                           std::string password,
                                           std::optional<pairwell::crypto::Sha256Digest> pin = std::nullopt);
    // The same account, key and phones' key to another server (or database):
    // a new computer user there, the zone record and the settings. Phones
    // need a new link; the old server keeps what it had.
    QCoro::Task<RelayAccountSettings> move(std::string server, std::string database, RelayAdministrator administrator,
                                           std::optional<pairwell::crypto::Sha256Digest> pin = std::nullopt);
    // A new phone user, and the link that phone needs.
    QCoro::Task<RelayLink> addPhone(RelayAdministrator administrator);
    // The phone users this relay lets in, with when each was made.
    QCoro::Task<std::vector<RelayUser>> listPhones(RelayAdministrator administrator);
    // Deletes one of them and lets it in no more; a user that is not one of
    // this relay's phones is refused (RelaySetupError::unknownPhone).
    QCoro::Task<> removePhone(RelayAdministrator administrator, std::string phoneUser);
    // A new relay key of the next generation, kept in the keyring with the
    // current one before anything is sealed with it; the zone record and the
    // snapshot are then sealed again under it. The current key opens until
    // the next rotation, but nothing sealed with it is carried out any more:
    // phones need a new link.
    QCoro::Task<> rotateKey();
    // Deletes the records found unreadable, makes the zone record again when
    // it is missing and finishes a rotation cut short; gives how many
    // records went.
    QCoro::Task<int> repair(std::shared_ptr<pairwell::SealedRelayDatabase> relay = nullptr);
    // The contract, run on a scratch database of the configured server with
    // users of its own, all removed afterwards.
    QCoro::Task<std::vector<pairwell::RelayContractCheck>> check(RelayAdministrator administrator);

private:
    std::shared_ptr<pairwell::SealedRelayDatabase> relayOf(const RelayAccountSettings &settings,
                                                           const RelaySecrets &secrets) const;
    // The saved account and its secrets; a saved pin that does not read
    // throws, unless `withPin` is false (the pin is then left out).
    std::pair<RelayAccountSettings, RelaySecrets> current(bool withPin = true) const;

    RelayAccountStore &m_store;
    std::filesystem::path m_temporaryFolder;
};

} // namespace quillmere::relay
