#pragma once

#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "ui/companion/HostPairing.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class GlassToggle;
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::companion {

class CompanionHostPairingView;
class RelayOperations;
class SymbolLine;

// What the Settings section reads of the phone companion and asks of it;
// `changed` whenever an observed value changes.
class PhoneSyncSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The last round's failure, shown as it is.
    virtual std::optional<QString> error() const = 0;
    virtual std::optional<QDateTime> lastSync() const = 0;
    virtual bool syncing() const = 0;
    // The host pairing session, once the account is known; owned elsewhere.
    virtual HostPairing *pairing() const = 0;
    virtual std::optional<QString> pairingError() const = 0;
    // The stored nearby switch; none counts as on.
    virtual std::optional<bool> nearbyDisabled() const = 0;
    virtual bool usesDevelopmentRelay() const = 0;
    virtual bool offersNearby() const = 0;
    virtual PairingFeatures pairingFeatures() const = 0;
    // The workspace service is up.
    virtual bool serviceReady() const = 0;
    // The profile is the user's own (not an isolated one).
    virtual bool hasDefaults() const = 0;
    // The relay's own operations, where this profile may change them.
    virtual RelayOperations *relayOperations() const { return nullptr; }

    // Starts a sync round with the workspace service; its outcome reaches the
    // section through the observed values.
    virtual void sync() = 0;
    virtual void setNearby(bool enabled) = 0;

signals:
    void changed();
};

// The phone companion's section of Settings: whether the workspace syncs
// through the relay, "Check Now", the nearby switch
// and the paired devices.
class PhoneCompanionSettings : public QWidget
{
    Q_OBJECT

public:
    PhoneCompanionSettings(PhoneSyncSource &phone,
                           std::shared_ptr<pairwell::CompanionNearbyClock> clock = pairwell::CompanionNearbyClock::system(),
                           QWidget *parent = nullptr);

    QPushButton *checkNowButton() const { return m_checkNow; }
    QPushButton *relayButton() const { return m_relay; }
    theme::GlassToggle *nearbyToggle() const { return m_nearby; }
    CompanionHostPairingView *pairedDevices() const { return m_devices; }
    theme::RoleLabel *errorLine() const { return m_error; }
    SymbolLine *lastSyncLine() const { return m_lastSync; }
    theme::RoleLabel *pairingErrorLine() const { return m_pairingError; }

private:
    void showState();

    QPointer<PhoneSyncSource> m_phone;
    std::shared_ptr<pairwell::CompanionNearbyClock> m_clock;
    QPointer<HostPairing> m_shownPairing;
    // "Check Now" was pressed and no round has succeeded since.
    bool m_asked = false;

    theme::RoleLabel *m_error = nullptr;
    SymbolLine *m_lastSync = nullptr;
    QPushButton *m_checkNow = nullptr;
    QPushButton *m_relay = nullptr;
    theme::GlassToggle *m_nearby = nullptr;
    QVBoxLayout *m_pairingArea = nullptr;
    CompanionHostPairingView *m_devices = nullptr;
    theme::RoleLabel *m_pairingError = nullptr;
};

} // namespace quillmere::companion
