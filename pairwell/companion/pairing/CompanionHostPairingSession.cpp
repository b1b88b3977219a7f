#include "pairwell/companion/pairing/CompanionHostPairingSession.h"

#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/nearby/CompanionNearbyListener.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "pairwell/companion/pairing/PairingVerificationCode.h"

namespace pairwell {

using pairing::alive;
using pairing::refuse;

namespace {

// The stored state, which must be of this workspace and account, or a fresh
// one with a new signing key, not yet saved.
CompanionHostEnrollment loadEnrollment(const CompanionCredentialVault &vault, const Uuid &workspaceID,
                                       const std::string &accountID)
{
    std::optional<CompanionHostEnrollment> stored = vault.load<CompanionHostEnrollment>();
    if (!stored)
        return CompanionHostEnrollment(workspaceID, accountID);
    if (stored->registry().workspaceID() != workspaceID || stored->registry().accountID() != accountID)
        refuse(CompanionPairingError::Code::wrongWorkspace);
    return std::move(*stored);
}

} // namespace

CompanionHostPairingSession::CompanionHostPairingSession(std::shared_ptr<CompanionControlTransport> transport,
                                                         CompanionCredentialVault vault, const Uuid &workspaceID,
                                                         std::string accountID, Options options, QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_vault(std::move(vault)), m_options(std::move(options)),
      m_nearbyListener(std::make_unique<CompanionNearbyListener>(CompanionNearbyListener::Options{
          .clock = m_options.clock, .advertiser = m_options.advertiser, .anyAddress = m_options.listenAddress})),
      m_enrollment(loadEnrollment(m_vault, workspaceID, accountID))
{
}

CompanionHostPairingSession::~CompanionHostPairingSession() = default;

std::vector<CompanionHostPairingSession::Device> CompanionHostPairingSession::devices() const
{
    std::vector<Device> current;
    for (const Device &device : m_enrollment.registry().devices())
        if (!device.grant.revokedAt)
            current.push_back(device);
    return current;
}

std::optional<std::string> CompanionHostPairingSession::verificationCode() const
{
    if (!m_candidate || !m_request)
        return std::nullopt;
    return pairingVerificationCode(*m_request);
}

json::Bytes CompanionHostPairingSession::hostPublicKey() const
{
    const auto key = m_enrollment.hostKey().publicKey();
    return {key.begin(), key.end()};
}

void CompanionHostPairingSession::setCandidate(std::optional<CompanionEnrollmentProposal> candidate)
{
    if (candidate == m_candidate)
        return;
    m_candidate = std::move(candidate);
    emit candidateChanged();
}

void CompanionHostPairingSession::setCode(std::optional<std::string> code)
{
    if (code == m_code)
        return;
    m_code = std::move(code);
    emit codeChanged();
}

void CompanionHostPairingSession::setExpiresAt(std::optional<CompanionDate> expiresAt)
{
    if (expiresAt == m_expiresAt)
        return;
    m_expiresAt = expiresAt;
    emit expiresAtChanged();
}

void CompanionHostPairingSession::setSyncing(bool syncing)
{
    if (syncing == m_syncing)
        return;
    m_syncing = syncing;
    emit syncingChanged(m_syncing);
}

void CompanionHostPairingSession::commit(CompanionHostEnrollment next)
{
    m_vault.save(next);
    m_enrollment = std::move(next);
    emit enrollmentChanged();
}

void CompanionHostPairingSession::offer()
{
    CompanionPairingInvitation invitation = m_enrollment.invitation(now());
    // Where a fresh signing key is first written: the code carries its
    // public half, so it must outlive this session.
    m_vault.save(m_enrollment);
    std::string code = CompanionPairingCode::encode(invitation);
    setCode(std::move(code));
    setExpiresAt(invitation.expiresAt);
    m_invitation = std::move(invitation);
    m_request.reset();
    setCandidate(std::nullopt);
}

void CompanionHostPairingSession::cancelOffer()
{
    m_invitation.reset();
    setCode(std::nullopt);
    setExpiresAt(std::nullopt);
    m_request.reset();
    setCandidate(std::nullopt);
}

void CompanionHostPairingSession::stopNearby()
{
    ++m_nearbyGeneration;
    m_nearbyPeerDeadlines.clear();
    m_nearbyListener->stop();
}

QCoro::Task<> CompanionHostPairingSession::verifyAccount()
{
    const QPointer self(this);
    const auto transport = m_transport;
    const std::string key = co_await transport->accountKey();
    alive(self);
    if (key == m_enrollment.registry().accountID())
        co_return;
    // Another account's relay must see nothing of this one: the offer goes,
    // the listener stops, and the pairings wait for the right account.
    cancelOffer();
    stopNearby();
    refuse(CompanionPairingError::Code::wrongWorkspace);
}

QCoro::Task<> CompanionHostPairingSession::deliverResponses()
{
    const QPointer self(this);
    const auto transport = m_transport;
    const std::vector<CompanionControlRecord> pending = m_enrollment.pendingResponses();
    for (const CompanionControlRecord &record : pending) {
        // An answer nobody can read any more is dropped unsent.
        if (record.expiresAt > now()) {
            co_await transport->sendControl(record);
            alive(self);
        }
        // A record sent but not marked (a failed save) is sent again next
        // time; the relay takes an identical record as already there.
        CompanionHostEnrollment next = m_enrollment;
        next.markDelivered(record);
        commit(std::move(next));
    }
}

QCoro::Task<> CompanionHostPairingSession::refresh()
{
    if (m_syncing)
        co_return;
    const QPointer self(this);
    const auto transport = m_transport;
    const auto idle = pairing::busy(this, &CompanionHostPairingSession::setSyncing);
    co_await verifyAccount();
    co_await deliverResponses();
    if (!m_invitation)
        co_return;
    const CompanionPairingInvitation invitation = *m_invitation;
    if (!(invitation.expiresAt > now())) {
        cancelOffer();
        co_return;
    }
    const std::vector<CompanionControlRecord> requests =
        co_await transport->listControls(invitation.workspaceID, CompanionControlKind::enrollment, std::nullopt);
    alive(self);
    // Cancelled or replaced while listing: this listing answers nothing open.
    if (!m_invitation || m_invitation->id != invitation.id)
        co_return;
    const CompanionControlRecord *request = pairing::withId(requests, invitation.id);
    m_request = request ? std::optional(*request) : std::nullopt;
    if (!m_request) {
        setCandidate(std::nullopt);
        co_return;
    }
    // A foreign or forged answer is no error: the offer stays open for the
    // right phone.
    setCandidate(pairing::attempt([&] { return m_enrollment.proposal(*m_request, invitation, now()); }));
}

QCoro::Task<> CompanionHostPairingSession::approve(std::set<CompanionCommandScope> scopes)
{
    co_await decide(std::move(scopes));
}

QCoro::Task<> CompanionHostPairingSession::decline()
{
    co_await decide(std::nullopt);
}

QCoro::Task<> CompanionHostPairingSession::decide(std::optional<std::set<CompanionCommandScope>> scopes)
{
    if (m_syncing || !m_invitation || !m_request || !m_candidate)
        refuse(CompanionPairingError::Code::invalidProposal);
    const QPointer self(this);
    const CompanionPairingInvitation invitation = *m_invitation;
    const CompanionControlRecord request = *m_request;
    const auto idle = pairing::busy(this, &CompanionHostPairingSession::setSyncing);
    co_await verifyAccount();
    // The user decided on what the screen showed: nothing else may be
    // decided in its place.
    if (!m_invitation || m_invitation->id != invitation.id || m_request != request)
        refuse(CompanionPairingError::Code::invalidProposal);
    const auto transport = m_transport;
    CompanionHostEnrollment next = m_enrollment;
    if (scopes)
        next.approve(request, invitation, *scopes, now(), transport->writerOf(request));
    else
        next.decline(request, invitation, now());
    commit(std::move(next));
    m_nearbyAdvertisements.erase(request.deviceID);
    stopNearby();
    cancelOffer();
    // The decision is saved: a failed delivery is repeated by the next refresh.
    co_await deliverResponses();
}

void CompanionHostPairingSession::revoke(const Uuid &deviceID)
{
    CompanionHostEnrollment next = m_enrollment;
    next.revoke(deviceID, now());
    commit(std::move(next));
    m_attention.erase(deviceID);
    m_nearbyAdvertisements.erase(deviceID);
    stopNearby();
}

std::optional<std::string> CompanionHostPairingSession::relayUserOf(const Uuid &deviceID) const
{
    for (const Device &device : m_enrollment.registry().devices())
        if (device.id() == deviceID)
            return device.relayUser;
    return std::nullopt;
}

bool CompanionHostPairingSession::hasCredentials(const Uuid &deviceID, std::optional<std::int64_t> generation) const
{
    const auto credentials = pairing::attempt([&] { return m_enrollment.credentials(deviceID); });
    return credentials && (!generation || credentials->grant.generation == *generation);
}

} // namespace pairwell

#include "moc_CompanionHostPairingSession.cpp"
