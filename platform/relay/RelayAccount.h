#pragma once

// The computer's relay account: where the relay is and who this computer is
// there (settings), and the relay key and this computer's password (the
// Secret Service, never a file).

#include "pairwell/companion/cloud/RelaySeal.h"
#include "pairwell/companion/enrollment/CompanionCredentialStore.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Uuid.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::relay {

struct RelayAccountSettings
{
    std::string backend = "couchdb";
    std::string server;
    std::string database = "quillmere-relay";
    std::string user;
    pairwell::Uuid account; // names the account: moving the server or rotating the key keeps it
    std::uint32_t generation = 1;
    std::optional<pairwell::crypto::Sha256Digest> certificatePin;

    friend bool operator==(const RelayAccountSettings &, const RelayAccountSettings &) = default;
};

struct RelaySecrets
{
    pairwell::crypto::SecretBytes key; // K of the current generation
    std::optional<pairwell::RelayKey> previous;
    std::string password;
    // The generation of `key` as the keyring stored it beside the key; none
    // in a record written before it did. It outranks the settings file's: a
    // keyring that answered after its time-out holds a newer key than the
    // settings file names.
    std::optional<std::uint32_t> generation = std::nullopt;
};

class RelayAccountStore
{
public:
    enum class SecretsState { available, missing, unavailable };

    // `settingsFile`: the user's settings (INI); `policyFile`: the system's,
    // where "Relay/disabled=true" turns the relay off for every user. A
    // development preview keeps an account of its own beside the user's.
    RelayAccountStore(QString settingsFile, pairwell::CompanionCredentialStore &secrets, bool development = false,
                      QString policyFile = systemPolicyFile());

    static QString userSettingsFile();
    static QString systemPolicyFile();

    const QString &settingsFile() const { return m_settingsFile; }
    QString group() const;
    bool restrictedByPolicy() const;
    // The saved settings, none before a setup. A saved certificate pin that
    // does not read throws RelayAccountError (certificatePin): it is never
    // taken for no pin, so nothing reaches the relay without it.
    std::optional<RelayAccountSettings> settings() const;
    // The same with the pin left out (none), for what does not reach the
    // relay under the saved pin: which account is set up, showing it,
    // forgetting it, moving it to a server with a pin of its own.
    std::optional<RelayAccountSettings> settingsWithoutPin() const;
    SecretsState readSecrets(const pairwell::Uuid &account, RelaySecrets &out) const;
    // Stores the secrets first, so settings never name an account whose key is lost.
    // Throws CompanionCredentialError-like failures as RelayAccountError.
    void save(const RelayAccountSettings &settings, const RelaySecrets &secrets);
    // Removes the secrets from the keyring, then the settings. A keyring that
    // does not remove them throws RelayAccountError and keeps the settings,
    // so that forgetting can be tried again and no secret is left behind
    // unnamed.
    void forget();

private:
    QString m_settingsFile;
    pairwell::CompanionCredentialStore &m_secrets;
    bool m_development;
    QString m_policyFile;
};

class RelayAccountError : public pairwell::Error
{
public:
    enum class Part { keyring, settingsFile, certificatePin, keyringRemoval };
    explicit RelayAccountError(Part part = Part::keyring) : m_part(part) {}
    std::string description() const override;

private:
    Part m_part;
};

// The generation of the current key: the keyring's, else the settings file's.
std::uint32_t currentGeneration(const RelayAccountSettings &settings, const RelaySecrets &secrets);
// The seal of an account: its current key and the previous one.
pairwell::RelaySeal sealOf(const RelayAccountSettings &settings, const RelaySecrets &secrets);

} // namespace quillmere::relay
