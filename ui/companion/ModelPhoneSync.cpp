#include "ui/companion/ModelPhoneSync.h"

#include "companion-host/PhoneCompanion.h"
#include "ui/companion/AccountRelayOperations.h"
#include "model/WorkspaceModel.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"

namespace quillmere::companion {

ModelPhoneSync::ModelPhoneSync(WorkspaceModel &model, QObject *parent) : PhoneSyncSource(parent), m_model(model)
{
    PhoneCompanion *phone = &model.phoneCompanion();
    for (auto signal : {&PhoneCompanion::lastSyncChanged, &PhoneCompanion::errorChanged,
                        &PhoneCompanion::pairingErrorChanged, &PhoneCompanion::syncingChanged,
                        &PhoneCompanion::identityChanged, &PhoneCompanion::pairingChanged, &PhoneCompanion::started})
        connect(phone, signal, this, &PhoneSyncSource::changed);
    WorkspaceStore *store = &model.store();
    connect(store, &WorkspaceStore::ready, this, &PhoneSyncSource::changed);
    connect(store, &WorkspaceStore::workspaceReconnectingChanged, this, &PhoneSyncSource::changed);
}

ModelPhoneSync::~ModelPhoneSync() = default;

std::optional<QString> ModelPhoneSync::error() const
{
    const QString text = m_model.phoneCompanion().error();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<QDateTime> ModelPhoneSync::lastSync() const
{
    const QDateTime last = m_model.phoneCompanion().lastSync();
    return last.isValid() ? std::optional(last) : std::nullopt;
}

bool ModelPhoneSync::syncing() const
{
    return m_model.phoneCompanion().syncing();
}

HostPairing *ModelPhoneSync::pairing() const
{
    pairwell::CompanionHostPairingSession *session = m_model.phoneCompanion().pairing();
    if (!session)
        return nullptr;
    // One view of each session, living as long as the session does.
    if (auto *existing = session->findChild<SessionHostPairing *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SessionHostPairing(*session, session);
}

std::optional<QString> ModelPhoneSync::pairingError() const
{
    const QString text = m_model.phoneCompanion().pairingError();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<bool> ModelPhoneSync::nearbyDisabled() const
{
    return m_model.phoneCompanion().identity().nearbyDisabled;
}

bool ModelPhoneSync::usesDevelopmentCloud() const
{
    return m_model.phoneCompanion().usesDevelopmentCloud();
}

bool ModelPhoneSync::offersNearby() const
{
    return m_model.phoneCompanion().offersNearby();
}

PairingFeatures ModelPhoneSync::pairingFeatures() const
{
    const PhoneCompanion &phone = m_model.phoneCompanion();
    return {.questionAnswers = phone.supportsPairedQuestions(),
            .stopRequests = phone.supportsPairedStops(),
            .taskThreads = phone.supportsPairedThreads(),
            .permissions = phone.supportsPairedPermissions(),
            .council = phone.supportsPairedCouncil()};
}

bool ModelPhoneSync::serviceReady() const
{
    // The companion starts at the service's first "ready"; a reconnection
    // takes the service away until the next.
    return m_model.phoneCompanion().isRunning() && !m_model.store().workspaceReconnecting();
}

bool ModelPhoneSync::hasDefaults() const
{
    return m_model.defaults() != nullptr;
}

void ModelPhoneSync::sync()
{
    m_model.phoneCompanion().syncNow();
}

void ModelPhoneSync::setNearby(bool enabled)
{
    m_model.phoneCompanion().setNearby(enabled);
}

} // namespace quillmere::companion

namespace quillmere::companion {

RelayOperations *ModelPhoneSync::relayOperations() const
{
    // The companion makes its account store at start, and only over the
    // user's relay or, for a development profile, the development one.
    if (!m_relay && m_model.phoneCompanion().relayAccount())
        m_relay = std::make_unique<AccountRelayOperations>(m_model.phoneCompanion());
    return m_relay.get();
}

} // namespace quillmere::companion

#include "moc_ModelPhoneSync.cpp"
