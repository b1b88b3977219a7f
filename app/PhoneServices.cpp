#include "app/PhoneServices.h"

#include "platform/dnssd/AvahiServiceDiscovery.h"
#include "platform/keychain/SecretServiceCredentialStore.h"
#include "platform/relay/ConfiguredRelayDatabase.h"
#include "platform/relay/PrivateRelayFolder.h"
#include "platform/relay/RelayAccountWatcher.h"

namespace quillmere {

PhoneServices::PhoneServices(const QString &profile, bool development,
                             std::shared_ptr<pairwell::CompanionCredentialStore> credentials,
                             std::optional<QString> runtimeFolder, QObject *parent)
    : QObject(parent), m_runtimeFolder(runtimeFolder.value_or(qEnvironmentVariable("XDG_RUNTIME_DIR"))),
      m_credentials(credentials ? std::move(credentials) : std::make_shared<platform::SecretServiceCredentialStore>()),
      m_advertiser(std::make_unique<platform::AvahiNearbyAdvertiser>()),
      m_account(std::make_unique<relay::RelayAccountStore>(relay::RelayAccountStore::userSettingsFile(), *m_credentials,
                                                           development)),
      m_watcher(std::make_unique<relay::RelayAccountWatcher>(*m_account)),
      // The folder the host passes the relay's plaintext through too.
      m_relay(std::make_shared<relay::ConfiguredRelayDatabase>(*m_account,
                                                               relay::privateRelayFolder(profile, m_runtimeFolder)))
{
}

PhoneServices::~PhoneServices() = default;

PhoneCompanion::Setup PhoneServices::handedTo(PhoneCompanion::Setup setup) const
{
    setup.relay = m_relay;
    setup.account = m_account.get();
    setup.credentials = m_credentials;
    setup.accountWatcher = m_watcher.get();
    setup.nearbyAdvertiser = m_advertiser.get();
    setup.runtimeFolder = m_runtimeFolder;
    return setup;
}

} // namespace quillmere

#include "moc_PhoneServices.cpp"
