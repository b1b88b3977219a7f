#pragma once

#include "ui/companion/PhoneCompanionSettings.h"

#include <memory>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::companion {

class AccountRelayOperations;

// The model's phone companion, as the Settings section reads it.
class ModelPhoneSync final : public PhoneSyncSource
{
    Q_OBJECT

public:
    explicit ModelPhoneSync(WorkspaceModel &model, QObject *parent = nullptr);
    ~ModelPhoneSync() override;

    std::optional<QString> error() const override;
    std::optional<QDateTime> lastSync() const override;
    bool syncing() const override;
    HostPairing *pairing() const override;
    std::optional<QString> pairingError() const override;
    std::optional<bool> nearbyDisabled() const override;
    bool usesDevelopmentCloud() const override;
    bool offersNearby() const override;
    PairingFeatures pairingFeatures() const override;
    bool serviceReady() const override;
    bool hasDefaults() const override;
    void sync() override;
    void setNearby(bool enabled) override;
    // The relay account the companion syncs with, once it started over one.
    RelayOperations *relayOperations() const override;

private:
    WorkspaceModel &m_model;
    mutable std::unique_ptr<AccountRelayOperations> m_relay;
};

} // namespace quillmere::companion
