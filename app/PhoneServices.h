#pragma once

#include "companion-host/PhoneCompanion.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pairwell {
class CompanionCredentialStore;
class CompanionNearbyAdvertiser;
} // namespace pairwell

namespace quillmere::relay {
class ConfiguredRelayDatabase;
class RelayAccountStore;
class RelayAccountWatcher;
} // namespace quillmere::relay

namespace quillmere {

// This desktop's services of the phone host: the keyring (the Secret
// Service), the nearby advertiser (Avahi, reached only once the host first
// advertises its listener), and the relay account the host syncs through
// with the watcher of its settings and the relay over it. The application
// makes them once, beside the one phone host they serve, and hands them in.
class PhoneServices : public QObject
{
    Q_OBJECT

public:
    // The relay account of `profile`: the development relay's when
    // `development`. Its secrets go to `credentials`, by default the keyring;
    // the relay's plaintext passes through the private folder of
    // `runtimeFolder` ($XDG_RUNTIME_DIR by default; an empty text means none).
    PhoneServices(const QString &profile, bool development,
                  std::shared_ptr<pairwell::CompanionCredentialStore> credentials = nullptr,
                  std::optional<QString> runtimeFolder = std::nullopt, QObject *parent = nullptr);
    ~PhoneServices() override;

    // `setup` with these in it: the relay, its account and watcher, the
    // keyring, the advertiser, and the runtime folder, so that the host
    // prepares the very folder the relay writes to. They must outlive the
    // host.
    PhoneCompanion::Setup handedTo(PhoneCompanion::Setup setup) const;

private:
    QString m_runtimeFolder;
    std::shared_ptr<pairwell::CompanionCredentialStore> m_credentials;
    std::unique_ptr<pairwell::CompanionNearbyAdvertiser> m_advertiser;
    std::unique_ptr<relay::RelayAccountStore> m_account;
    std::unique_ptr<relay::RelayAccountWatcher> m_watcher;
    std::shared_ptr<relay::ConfiguredRelayDatabase> m_relay;
};

} // namespace quillmere
