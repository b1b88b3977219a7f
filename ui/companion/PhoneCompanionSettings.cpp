#include "ui/companion/PhoneCompanionSettings.h"

#include "ui/companion/CompanionHostPairingView.h"
#include "ui/companion/CompanionParts.h"
#include "ui/companion/RelaySettingsSheet.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillmere::companion {

using namespace theme;

using Role = RoleLabel::Role;

PhoneCompanionSettings::PhoneCompanionSettings(PhoneSyncSource &phone,
                                               std::shared_ptr<pairwell::CompanionNearbyClock> clock, QWidget *parent)
    : QWidget(parent), m_phone(&phone), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("phoneSync"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new RoleLabel(QStringLiteral("Phone sync"), TextStyle::lead, Role::text, this, QFont::DemiBold));
    stack->addWidget(new RoleLabel(
        QStringLiteral(
            "Quillmere syncs projects and tasks automatically with your phone using the same relay account."),
        TextStyle::callout, Role::muted, this));
    m_error = new RoleLabel({}, TextStyle::caption, Role::muted, this);
    m_error->setObjectName(QStringLiteral("phoneSyncError"));
    stack->addWidget(m_error);
    m_lastSync = new SymbolLine(QStringLiteral("checkmark.icloud"), {}, TextStyle::caption, Role::muted, this);
    m_lastSync->setObjectName(QStringLiteral("phoneLastSync"));
    stack->addWidget(m_lastSync);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_checkNow = new QPushButton(QStringLiteral("Check Now"), this);
    m_checkNow->setObjectName(QStringLiteral("phoneCheckNow"));
    theme::setButtonSymbol(m_checkNow, QStringLiteral("arrow.clockwise"));
    // The round itself shows its progress and outcome; a failure of a round
    // the user asked for is said as the answer to that press, even when it
    // is the sentence shown before (a round with no relay set up fails at once).
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        if (!m_phone)
            return;
        m_asked = true;
        m_phone->sync();
        showState();
    });
    buttons->addWidget(m_checkNow);
    m_relay = new QPushButton(QStringLiteral("Relay…"), this);
    m_relay->setObjectName(QStringLiteral("phoneRelay"));
    connect(m_relay, &QPushButton::clicked, this, [this] {
        RelayOperations *relay = m_phone ? m_phone->relayOperations() : nullptr;
        if (!relay)
            return;
        RelaySettingsSheet::present(*relay, this);
    });
    buttons->addWidget(m_relay);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    m_pairingArea = new QVBoxLayout;
    m_pairingArea->setSpacing(8);
    m_nearby = new theme::GlassToggle(QStringLiteral("Nearby connections"), this);
    m_nearby->setObjectName(QStringLiteral("nearbyConnections"));
    m_nearby->setAccessibleName(m_nearby->text());
    connect(m_nearby, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_phone)
            return;
        m_phone->setNearby(on);
        // The round publishes the listener; switching off needs none.
        if (on)
            m_phone->sync();
    });
    m_pairingArea->addWidget(m_nearby, 0, Qt::AlignLeft);
    m_pairingError = new RoleLabel({}, TextStyle::caption, Role::danger, this);
    m_pairingError->setObjectName(QStringLiteral("phonePairingError"));
    m_pairingArea->addWidget(m_pairingError);
    stack->addLayout(m_pairingArea);

    connect(&phone, &PhoneSyncSource::changed, this, &PhoneCompanionSettings::showState);
    showState();
}

void PhoneCompanionSettings::showState()
{
    if (!m_phone)
        return;
    PhoneSyncSource &phone = *m_phone;
    const auto error = phone.error();
    if (!error && !phone.syncing())
        m_asked = false;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_error->setRole(m_asked && !phone.syncing() ? Role::danger : Role::muted);
    const auto lastSync = phone.lastSync();
    m_lastSync->setVisible(lastSync.has_value());
    if (lastSync)
        m_lastSync->setText(QStringLiteral("Last synced ") +
                            locale().toString(lastSync->toLocalTime().time(), QLocale::ShortFormat));

    const bool syncing = phone.syncing();
    m_checkNow->setText(syncing ? QStringLiteral("Checking the relay…") : QStringLiteral("Check Now"));
    m_checkNow->setAccessibleName(m_checkNow->text());
    m_checkNow->setEnabled(!syncing && phone.serviceReady() && (phone.hasDefaults() || phone.usesDevelopmentRelay()));
    m_relay->setVisible(phone.relayOperations() != nullptr);

    HostPairing *pairing = phone.pairing();
    m_nearby->setVisible(pairing && phone.offersNearby());
    {
        const QSignalBlocker quiet(m_nearby);
        m_nearby->setChecked(phone.offersNearby() && phone.nearbyDisabled() != true);
    }
    if (pairing != m_shownPairing || (!pairing && m_devices)) {
        delete m_devices;
        m_devices = nullptr;
        m_shownPairing = pairing;
        if (pairing) {
            m_devices = new CompanionHostPairingView(*pairing, phone.pairingFeatures(), m_clock, this);
            m_pairingArea->insertWidget(1, m_devices);
        }
    }
    const auto pairingError = phone.pairingError();
    m_pairingError->setText(pairingError.value_or(QString()));
    m_pairingError->setVisible(!pairing && pairingError.has_value());
}

} // namespace quillmere::companion

#include "moc_PhoneCompanionSettings.cpp"
