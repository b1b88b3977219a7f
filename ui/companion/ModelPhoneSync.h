#pragma once

#include "ui/companion/PhoneCompanionSettings.h"


#include <memory>

namespace quillmere {
class PhoneCompanion;
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::companion {

class AccountRelayOperations;

// A phone companion as the Settings section reads it; the workspace service's
// state comes from whoever runs the companion.
class CompanionPhoneSync : public PhoneSyncSource
{
    Q_OBJECT

public:
    explicit CompanionPhoneSync(PhoneCompanion &phone, QObject *parent = nullptr);
    ~CompanionPhoneSync() override;

    std::optional<QString> error() const override;
    std::optional<QDateTime> lastSync() const override;
    bool syncing() const override;
    HostPairing *pairing() const override;
    std::optional<QString> pairingError() const override;
    std::optional<bool> nearbyDisabled() const override;
    bool usesDevelopmentRelay() const override;
    bool offersNearby() const override;
    PairingFeatures pairingFeatures() const override;
    // While the companion runs.
    bool serviceReady() const override;
    bool hasDefaults() const override { return false; }
    void sync() override;
    void setNearby(bool enabled) override;
    // The relay account the companion syncs with, once it started over one.
    RelayOperations *relayOperations() const override;

protected:
    PhoneCompanion &phone() const { return *m_phone; }

private:
    PhoneCompanion *m_phone;
    mutable std::unique_ptr<AccountRelayOperations> m_relay;
};

// The model's phone companion, as the Settings section reads it.
class ModelPhoneSync final : public CompanionPhoneSync
{
    Q_OBJECT

public:
    explicit ModelPhoneSync(WorkspaceModel &model, QObject *parent = nullptr);

    bool serviceReady() const override;
    bool hasDefaults() const override;

private:
    WorkspaceModel &m_model;
};

} // namespace quillmere::companion
