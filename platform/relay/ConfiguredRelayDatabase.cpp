#include "platform/relay/ConfiguredRelayDatabase.h"

#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "platform/relay/RelayLink.h"

namespace quillmere::relay {

using pairwell::RelayAccountStatus;

ConfiguredRelayDatabase::ConfiguredRelayDatabase(RelayAccountStore &store, std::filesystem::path temporaryFolder,
                                                 CouchRelayDatabase::Reachability reachability)
    : m_store(store), m_temporaryFolder(std::move(temporaryFolder)), m_reachability(std::move(reachability))
{
}

std::optional<std::string> ConfiguredRelayDatabase::writerName() const
{
    return m_current ? m_current->writerName() : std::nullopt;
}

bool ConfiguredRelayDatabase::hasCapability() const
{
    const auto settings = m_store.settingsWithoutPin();
    return !settings || settings->backend == RelayLink::kBackend;
}

QCoro::Task<RelayAccountStatus> ConfiguredRelayDatabase::accountStatus()
{
    if (m_store.restrictedByPolicy())
        co_return RelayAccountStatus::restricted;
    std::optional<RelayAccountSettings> settings;
    try {
        settings = m_store.settings();
    } catch (const RelayAccountError &) {
        // A pin that does not read: the relay reached under the last one
        // goes too, so that nothing connects until the pin is set again.
        m_current.reset();
        m_settings.reset();
        throw;
    }
    if (!settings)
        co_return RelayAccountStatus::noAccount;
    RelaySecrets secrets;
    switch (m_store.readSecrets(settings->account, secrets)) {
    case RelayAccountStore::SecretsState::missing:
        co_return RelayAccountStatus::noAccount;
    case RelayAccountStore::SecretsState::unavailable:
        co_return RelayAccountStatus::temporarilyUnavailable;
    case RelayAccountStore::SecretsState::available:
        break;
    }
    if (!m_current || m_settings != settings) {
        auto couch = std::make_shared<CouchRelayDatabase>(
            CouchConnection{.server = QUrl(QString::fromStdString(settings->server)),
                            .database = QString::fromStdString(settings->database),
                            .user = QString::fromStdString(settings->user),
                            .password = QString::fromStdString(secrets.password),
                            .certificatePin = settings->certificatePin,
                            .feedPageSize = 500,
                            .timeout = std::chrono::seconds(30)},
            m_temporaryFolder, m_reachability);
        m_current = std::make_shared<pairwell::SealedRelayDatabase>(std::move(couch), sealOf(*settings, secrets),
                                                                    pairwell::SealedRelayDatabase::Role::computer,
                                                                    m_temporaryFolder);
        m_settings = settings;
    }
    co_return RelayAccountStatus::available;
}

std::shared_ptr<pairwell::SealedRelayDatabase> ConfiguredRelayDatabase::require() const
{
    if (!m_current)
        throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::noAccount);
    return m_current;
}

QCoro::Task<std::string> ConfiguredRelayDatabase::userRecordName()
{
    const auto db = require();
    co_return co_await db->userRecordName();
}

QCoro::Task<> ConfiguredRelayDatabase::lookUpZone()
{
    const auto db = require();
    co_await db->lookUpZone();
}

QCoro::Task<> ConfiguredRelayDatabase::saveZone()
{
    const auto db = require();
    co_await db->saveZone();
}

QCoro::Task<std::optional<pairwell::RelayRecord>>
ConfiguredRelayDatabase::fetch(std::string name, std::vector<std::string> keys, std::int64_t assetLimit)
{
    const auto db = require();
    co_return co_await db->fetch(std::move(name), std::move(keys), assetLimit);
}

QCoro::Task<> ConfiguredRelayDatabase::save(pairwell::RelayRecord record)
{
    const auto db = require();
    co_await db->save(std::move(record));
}

QCoro::Task<> ConfiguredRelayDatabase::remove(std::string name)
{
    const auto db = require();
    co_await db->remove(std::move(name));
}

QCoro::Task<pairwell::RelayChangePage> ConfiguredRelayDatabase::changes(std::optional<std::string> token,
                                                                        std::vector<std::string> keys)
{
    const auto db = require();
    co_return co_await db->changes(std::move(token), std::move(keys));
}

QCoro::Task<pairwell::RelayQueryPage> ConfiguredRelayDatabase::query(pairwell::RelayQuery query,
                                                                     std::optional<std::string> cursor)
{
    const auto db = require();
    co_return co_await db->query(std::move(query), std::move(cursor));
}

void ConfiguredRelayDatabase::abortCalls()
{
    if (m_current)
        m_current->abortCalls();
}

} // namespace quillmere::relay
