#pragma once

#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "platform/relay/CouchRelayDatabase.h"
#include "platform/relay/RelayAccount.h"

#include <memory>
#include <optional>

namespace quillmere::relay {

// The relay database of the configured account: the default of the
// computer's CompanionCloud. Each account check reads the settings and the
// secrets again and, when they changed, reaches the relay anew:
//   - the system's policy turned the relay off: restricted;
//   - no account set up (or its key lost): no account;
//   - the keyring locked or unreachable: unavailable for now, state kept;
//   - a saved certificate pin that does not read: its RelayAccountError,
//     and the relay of the last account checked is dropped.
// Every other call goes to the sealed relay of the last account checked.
class ConfiguredRelayDatabase : public pairwell::RelayDatabase
{
public:
    ConfiguredRelayDatabase(RelayAccountStore &store, std::filesystem::path temporaryFolder,
                            CouchRelayDatabase::Reachability reachability = {});

    // False only for an account that names a backend this build lacks.
    bool hasCapability() const override;
    std::optional<std::string> writerName() const override;
    QCoro::Task<pairwell::RelayAccountStatus> accountStatus() override;
    QCoro::Task<std::string> userRecordName() override;
    QCoro::Task<> lookUpZone() override;
    QCoro::Task<> saveZone() override;
    QCoro::Task<std::optional<pairwell::RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                            std::int64_t assetLimit) override;
    QCoro::Task<> save(pairwell::RelayRecord record) override;
    QCoro::Task<> remove(std::string name) override;
    QCoro::Task<pairwell::RelayChangePage> changes(std::optional<std::string> token,
                                                   std::vector<std::string> keys) override;
    QCoro::Task<pairwell::RelayQueryPage> query(pairwell::RelayQuery query, std::optional<std::string> cursor) override;
    void abortCalls() override;
    // The sealed relay of the account last checked, if any.
    std::shared_ptr<pairwell::SealedRelayDatabase> sealedRelay() const override { return m_current; }

private:
    std::shared_ptr<pairwell::SealedRelayDatabase> require() const;

    RelayAccountStore &m_store;
    std::filesystem::path m_temporaryFolder;
    CouchRelayDatabase::Reachability m_reachability;
    std::optional<RelayAccountSettings> m_settings;
    std::shared_ptr<pairwell::SealedRelayDatabase> m_current;
};

} // namespace quillmere::relay
