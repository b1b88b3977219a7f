#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"

#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "pairwell/companion/pairing/PairingVerificationCode.h"

#include <cmath>
#include <exception>

namespace pairwell {

using pairing::alive;
using pairing::refuse;

namespace {

// How long the computer's answer is looked for after the request expired:
// the answer lives that much longer than the request.
constexpr double kAnswerGraceSeconds = 300;

CompanionDevicePairingSaved loadSaved(const CompanionCredentialVault &vault, const Uuid &workspaceID,
                                      const std::string &accountID)
{
    CompanionDevicePairingSaved saved =
        vault.load<CompanionDevicePairingSaved>().value_or(CompanionDevicePairingSaved{});
    if (saved.pending
        && (saved.pending->invitation().workspaceID != workspaceID
            || saved.pending->invitation().accountID != accountID))
        refuse(CompanionPairingError::Code::wrongWorkspace);
    if (saved.paired
        && (saved.paired->grant().workspaceID != workspaceID || saved.paired->grant().accountID != accountID))
        refuse(CompanionPairingError::Code::wrongWorkspace);
    return saved;
}

std::optional<CompanionGrant> grantOf(const CompanionDevicePairingSaved &saved)
{
    return saved.paired ? std::optional(saved.paired->grant()) : std::nullopt;
}

// Whether the retired records' removal failed: it is of no consequence, as
// they expire on their own.
template <class T> QCoro::Task<> ignoringFailure(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

} // namespace

CompanionDevicePairingSession::CompanionDevicePairingSession(std::shared_ptr<CompanionControlTransport> transport,
                                                             CompanionCredentialVault vault, const Uuid &workspaceID,
                                                             std::string accountID, Options options, QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_vault(std::move(vault)), m_options(std::move(options)),
      m_workspaceID(workspaceID), m_accountID(std::move(accountID)),
      m_saved(loadSaved(m_vault, m_workspaceID, m_accountID))
{
}

CompanionDevicePairingSession::~CompanionDevicePairingSession()
{
    // An exchange in flight must not outlive the session it reports to.
    stopNearby();
}

std::optional<CompanionDate> CompanionDevicePairingSession::requestExpiresAt() const
{
    return m_saved.pending ? std::optional(m_saved.pending->request().expiresAt) : std::nullopt;
}

std::optional<std::string> CompanionDevicePairingSession::deviceName() const
{
    return m_saved.pending ? std::optional(m_saved.pending->deviceName()) : std::nullopt;
}

std::optional<std::string> CompanionDevicePairingSession::verificationCode() const
{
    return m_saved.pending ? std::optional(pairingVerificationCode(m_saved.pending->request())) : std::nullopt;
}

std::optional<CompanionGrant> CompanionDevicePairingSession::grant() const
{
    return grantOf(m_saved);
}

bool CompanionDevicePairingSession::canPrepareMessages() const
{
    return m_saved.paired && m_saved.paired->supportsMessageReceipts();
}

bool CompanionDevicePairingSession::canAnswerQuestions() const
{
    return m_saved.paired && m_saved.paired->supportsQuestionAnswers();
}

bool CompanionDevicePairingSession::canStopRuns() const
{
    return m_saved.paired && m_saved.paired->supportsStopRequests();
}

bool CompanionDevicePairingSession::canDecidePermissions() const
{
    return m_saved.paired && m_saved.paired->supportsPermissionDecisions();
}

bool CompanionDevicePairingSession::canUseCouncil() const
{
    return m_saved.paired && m_saved.paired->supportsCouncil();
}

bool CompanionDevicePairingSession::canReadTaskThreads() const
{
    return m_saved.paired && m_saved.paired->supportsThreadPages();
}

bool CompanionDevicePairingSession::hasCurrentNearbyPin() const
{
    if (!m_saved.paired || !m_nearbyHostPin)
        return false;
    const CompanionGrant &grant = m_saved.paired->grant();
    return m_nearbyHostPin->generation == grant.generation && m_nearbyHostPin->expiresAt > now() && !grant.revokedAt;
}

void CompanionDevicePairingSession::setSyncing(bool syncing)
{
    if (syncing == m_syncing)
        return;
    m_syncing = syncing;
    emit syncingChanged(m_syncing);
}

void CompanionDevicePairingSession::persist(Saved next)
{
    m_vault.save(next);
    if (grantOf(next) != grantOf(m_saved)) {
        stopNearby();
        m_nearbyAdvertisement.reset();
    }
    m_saved = std::move(next);
    emit savedChanged();
}

QCoro::Task<> CompanionDevicePairingSession::request(std::string code, std::string deviceName)
{
    if (m_syncing)
        co_return;
    // A phone keeps its device id through pairing again, so the computer
    // gives it the next generation of the same device.
    const Uuid deviceID = m_saved.paired    ? m_saved.paired->grant().deviceID
                          : m_saved.pending ? m_saved.pending->deviceID()
                                            : Uuid::generate();
    CompanionDeviceEnrollment enrollment(code, m_workspaceID, m_accountID, deviceID, deviceName, now());
    persist({.pending = std::move(enrollment),
             .paired = m_saved.paired,
             .declinedAt = std::nullopt,
             .revokedAt = std::nullopt});
    co_await refresh();
}

QCoro::Task<> CompanionDevicePairingSession::refresh()
{
    if (m_syncing || (!m_saved.pending && !m_saved.paired))
        co_return;
    const QPointer self(this);
    const auto transport = m_transport;
    const auto idle = pairing::busy(this, &CompanionDevicePairingSession::setSyncing);
    const std::string key = co_await transport->accountKey();
    alive(self);
    if (key != m_accountID)
        refuse(CompanionPairingError::Code::wrongWorkspace);

    if (m_saved.paired) {
        const CompanionPairedDevice tested = *m_saved.paired;
        const std::optional<CompanionControlRecord> revoked = co_await revocation(tested);
        alive(self);
        if (revoked && m_saved.paired && m_saved.paired->grant() == tested.grant()) {
            persist({.pending = m_saved.pending,
                     .paired = std::nullopt,
                     .declinedAt = std::nullopt,
                     .revokedAt = revoked->createdAt});
            co_await ignoringFailure(transport->retireControl(*revoked));
            alive(self);
        }
    }

    if (!m_saved.pending)
        co_return;
    const CompanionDeviceEnrollment pending = *m_saved.pending;
    const CompanionControlRecord request = pending.request();
    if (!(now() < request.expiresAt.addingSeconds(kAnswerGraceSeconds))) {
        persist(
            {.pending = std::nullopt, .paired = m_saved.paired, .declinedAt = std::nullopt, .revokedAt = std::nullopt});
        refuse(CompanionPairingError::Code::expired);
    }
    // Sent again on every refresh while it lives; after that the answer is
    // still looked for until the grace has passed.
    if (request.expiresAt > now()) {
        co_await transport->sendControl(request);
        alive(self);
    }
    const std::vector<CompanionControlRecord> answers =
        co_await transport->listControls(m_workspaceID, CompanionControlKind::grant, pending.deviceID());
    alive(self);
    // Replaced or forgotten while listing: what was found answers nothing kept.
    if (!m_saved.pending || m_saved.pending->request() != request)
        co_return;
    const CompanionControlRecord *found = pairing::withId(answers, request.id);
    if (!found)
        co_return;
    const CompanionControlRecord answer = *found;

    std::optional<CompanionPairedDevice> accepted;
    try {
        accepted = pending.accept(answer, now());
    } catch (const CompanionPairingError &e) {
        if (e.code() != CompanionPairingError::Code::declined)
            throw;
        persist({.pending = std::nullopt, .paired = m_saved.paired, .declinedAt = now(), .revokedAt = std::nullopt});
    }
    if (accepted) {
        const std::optional<CompanionControlRecord> revoked = co_await revocation(*accepted);
        alive(self);
        if (!m_saved.pending || m_saved.pending->request() != request)
            co_return;
        if (!revoked) {
            persist({.pending = std::nullopt,
                     .paired = std::move(accepted),
                     .declinedAt = std::nullopt,
                     .revokedAt = std::nullopt});
        } else {
            // Revoked before this phone ever saw the grant.
            persist({.pending = std::nullopt,
                     .paired = std::nullopt,
                     .declinedAt = std::nullopt,
                     .revokedAt = revoked->createdAt});
            co_await ignoringFailure(transport->retireControl(*revoked));
            alive(self);
        }
    }
    co_await ignoringFailure(transport->retireControl(request));
    alive(self);
    co_await ignoringFailure(transport->retireControl(answer));
}

QCoro::Task<std::optional<CompanionControlRecord>>
CompanionDevicePairingSession::revocation(CompanionPairedDevice device)
{
    const QPointer self(this);
    const auto transport = m_transport;
    const std::vector<CompanionControlRecord> records =
        co_await transport->listControls(m_workspaceID, CompanionControlKind::revocation, device.grant().deviceID);
    alive(self);
    for (const CompanionControlRecord &record : records) {
        // What does not open as this grant's revocation, sealed when the
        // record was made, is someone else's or forged: passed over.
        const auto revokedAt = pairing::attempt([&] {
            if (record.kind != CompanionControlKind::revocation)
                throw CompanionControlTransportError(CompanionControlTransportError::Code::invalidRecord);
            const auto frame = json::decodeAs<CompanionSecureFrame>(
                json::parse(std::string_view(reinterpret_cast<const char *>(record.body.data()), record.body.size())));
            if (frame.id != record.id)
                throw CompanionControlTransportError(CompanionControlTransportError::Code::invalidRecord);
            const crypto::SecretBytes key = device.key();
            return frame.open<CompanionDate>(CompanionSecureFrame::Purpose::revocation, device.grant(), key.view());
        });
        if (revokedAt && std::abs(revokedAt->secondsSince(record.createdAt)) < 1)
            co_return record;
    }
    co_return std::nullopt;
}

void CompanionDevicePairingSession::forgetPairing()
{
    m_vault.remove();
    stopNearby();
    m_nearbyAdvertisement.reset();
    m_saved = Saved{};
    emit savedChanged();
}

} // namespace pairwell

#include "moc_CompanionDevicePairingSession.cpp"
