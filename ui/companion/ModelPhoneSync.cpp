#include "ui/companion/ModelPhoneSync.h"

#include "companion-host/PhoneCompanion.h"
#include "model/WorkspaceModel.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "ui/companion/AccountRelayOperations.h"

namespace quillmere::companion {

CompanionPhoneSync::CompanionPhoneSync(PhoneCompanion &phone, QObject *parent) : PhoneSyncSource(parent), m_phone(&phone)
{
    for (auto signal : {&PhoneCompanion::lastSyncChanged, &PhoneCompanion::errorChanged,
                        &PhoneCompanion::pairingErrorChanged, &PhoneCompanion::syncingChanged,
                        &PhoneCompanion::identityChanged, &PhoneCompanion::pairingChanged, &PhoneCompanion::started})
        connect(&phone, signal, this, &PhoneSyncSource::changed);
}

CompanionPhoneSync::~CompanionPhoneSync() = default;

std::optional<QString> CompanionPhoneSync::error() const
{
    const QString text = phone().error();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<QDateTime> CompanionPhoneSync::lastSync() const
{
    const QDateTime last = phone().lastSync();
    return last.isValid() ? std::optional(last) : std::nullopt;
}

bool CompanionPhoneSync::syncing() const
{
    return phone().syncing();
}

HostPairing *CompanionPhoneSync::pairing() const
{
    pairwell::CompanionHostPairingSession *session = phone().pairing();
    if (!session)
        return nullptr;
    // One view of each session, living as long as the session does.
    if (auto *existing = session->findChild<SessionHostPairing *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SessionHostPairing(*session, session);
}

std::optional<QString> CompanionPhoneSync::pairingError() const
{
    const QString text = phone().pairingError();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<bool> CompanionPhoneSync::nearbyDisabled() const
{
    return phone().identity().nearbyDisabled;
}

bool CompanionPhoneSync::usesDevelopmentRelay() const
{
    return phone().usesDevelopmentRelay();
}

bool CompanionPhoneSync::offersNearby() const
{
    return phone().offersNearby();
}

PairingFeatures CompanionPhoneSync::pairingFeatures() const
{
    return {.questionAnswers = phone().supportsPairedQuestions(),
            .stopRequests = phone().supportsPairedStops(),
            .taskThreads = phone().supportsPairedThreads(),
            .permissions = phone().supportsPairedPermissions(),
            .council = phone().supportsPairedCouncil()};
}

bool CompanionPhoneSync::serviceReady() const
{
    return phone().isRunning();
}

void CompanionPhoneSync::sync()
{
    phone().syncNow();
}

void CompanionPhoneSync::setNearby(bool enabled)
{
    phone().setNearby(enabled);
}

RelayOperations *CompanionPhoneSync::relayOperations() const
{
    // The application hands the companion its account store only for the
    // user's relay or, for a development profile, the development one.
    if (!m_relay && phone().relayAccount())
        m_relay = std::make_unique<AccountRelayOperations>(phone());
    return m_relay.get();
}

ModelPhoneSync::ModelPhoneSync(WorkspaceModel &model, QObject *parent)
    : CompanionPhoneSync(model.phoneCompanion(), parent), m_model(model)
{
    WorkspaceStore *store = &model.store();
    connect(store, &WorkspaceStore::ready, this, &PhoneSyncSource::changed);
    connect(store, &WorkspaceStore::workspaceReconnectingChanged, this, &PhoneSyncSource::changed);
}

bool ModelPhoneSync::serviceReady() const
{
    // The companion starts at the service's first "ready"; a reconnection
    // takes the service away until the next.
    return CompanionPhoneSync::serviceReady() && !m_model.store().workspaceReconnecting();
}

bool ModelPhoneSync::hasDefaults() const
{
    return m_model.defaults() != nullptr;
}

} // namespace quillmere::companion

#include "moc_ModelPhoneSync.cpp"
