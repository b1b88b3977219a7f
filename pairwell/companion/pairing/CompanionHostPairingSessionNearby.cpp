// Nearby publishing: the computer's pin sent to each eligible paired device
// through the relay, the devices' pins read back, and the listener that
// serves their commands over the local network.

#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "pairwell/companion/nearby/CompanionNearbyListener.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"

#include <QScopeGuard>

#include <exception>

namespace pairwell {

using pairing::alive;
using pairing::attempt;
namespace actions = CompanionHostRunActions;

struct CompanionHostPairingSession::NearbyHandlers
{
    MessageHandler message;
    AnswerHandler answer;
    StopHandler stop;
    ThreadHandler openThread;
};

namespace {

// A council scope alone gives nothing to serve nearby.
bool servesNearby(const CompanionGrant &grant)
{
    using Scope = CompanionCommandScope;
    return std::ranges::any_of(
        std::initializer_list{Scope::message, Scope::answer, Scope::approve, Scope::stop, Scope::readThread},
        [&](Scope scope) { return grant.scopes.contains(scope); });
}

} // namespace

QCoro::Task<> CompanionHostPairingSession::publishNearby(MessageHandler message, AnswerHandler answer, StopHandler stop,
                                                         ThreadHandler openThread)
{
    if (m_publishingNearby)
        co_return;
    const QPointer self(this);
    const auto transport = m_transport;
    m_publishingNearby = true;
    const auto idle = qScopeGuard([self] {
        if (self)
            self->m_publishingNearby = false;
    });
    const std::int64_t generation = m_nearbyGeneration;
    co_await verifyAccount();
    const Uuid workspaceID = m_enrollment.registry().workspaceID();
    const CompanionNearbyIdentity identity(m_enrollment.hostKey().seed().view(), workspaceID, CompanionNearbyRole::host,
                                           now());

    std::vector<Device> eligible;
    for (const Device &device : devices())
        if (servesNearby(device.grant) && eligible.size() < kNearbyDevices)
            eligible.push_back(device);

    std::map<json::Bytes, Uuid> peers;
    std::map<Uuid, CompanionDate> deadlines;
    for (const Device &device : eligible) {
        const Uuid deviceID = device.grant.deviceID;
        std::vector<CompanionControlRecord> pins =
            co_await transport->listControls(workspaceID, CompanionControlKind::nearbyPin, deviceID);
        alive(self);
        // A decision, revocation or stop meanwhile: the next call starts over.
        if (m_nearbyGeneration != generation)
            co_return;
        if (!hasCredentials(deviceID, device.grant.generation))
            continue;
        const auto previous = m_nearbyAdvertisements.find(deviceID);
        const std::optional<CompanionControlRecord> existing =
            previous == m_nearbyAdvertisements.end() ? std::nullopt : std::optional(previous->second);
        if (!existing || existing->expiresAt.secondsSince(now()) < kPinRenewalSeconds) {
            const CompanionControlRecord advertisement =
                m_enrollment.advertiseNearbyPin(identity.pin(), deviceID, now());
            co_await transport->sendControl(advertisement);
            alive(self);
            if (m_nearbyGeneration != generation)
                co_return;
            // Sent, but to a pairing that has moved on: not remembered.
            if (!hasCredentials(deviceID, device.grant.generation))
                continue;
            m_nearbyAdvertisements.insert_or_assign(deviceID, advertisement);
            if (existing) {
                try {
                    co_await transport->retireControl(*existing);
                } catch (const std::exception &) {
                    // It expires on its own; the new one is what counts.
                }
                alive(self);
            }
        }
        pairing::newestFirst(pins);
        for (const CompanionControlRecord &record : pins) {
            const auto pin = attempt([&] { return m_enrollment.readNearbyPin(record, now()); });
            if (!pin)
                continue;
            peers.insert_or_assign(pin->pin, deviceID);
            deadlines.insert_or_assign(deviceID, pin->expiresAt);
            break;
        }
    }
    if (m_nearbyGeneration != generation)
        co_return;
    std::erase_if(peers, [&](const auto &peer) { return !hasCredentials(peer.second); });
    m_nearbyPeerDeadlines = std::move(deadlines);

    auto handlers = std::make_shared<const NearbyHandlers>(
        NearbyHandlers{std::move(message), std::move(answer), std::move(stop), std::move(openThread)});
    // The listener may outlive the session: its handler holds it weakly.
    CompanionNearbyListener::Handler handle = [self, handlers](CompanionControlRecord record, Uuid sender) {
        return serveNearby(self, handlers, std::move(record), sender);
    };
    m_nearbyListener->publish(identity, std::move(peers), CompanionNearbyIdentity::serviceName(hostPublicKey()), false,
                              std::move(handle));
}

QCoro::Task<std::optional<CompanionControlRecord>>
CompanionHostPairingSession::serveNearby(QPointer<CompanionHostPairingSession> self,
                                         std::shared_ptr<const NearbyHandlers> handlers, CompanionControlRecord record,
                                         Uuid sender)
{
    if (!self || record.deviceID != sender)
        co_return std::nullopt;
    const auto deadline = self->m_nearbyPeerDeadlines.find(sender);
    if (deadline == self->m_nearbyPeerDeadlines.end() || !(deadline->second > self->now()))
        co_return std::nullopt;

    // Each kind in turn, with the state and time of that moment: a handler's
    // wait may have changed both. A handler's failure, or its reply's, closes
    // the channel.
    if (const auto message =
            attempt([&] { return actions::authenticateMessage(self->m_enrollment, record, self->now()); })) {
        const auto receipt = co_await handlers->message(*message);
        alive(self);
        if (receipt)
            co_return actions::messageReceipt(self->m_enrollment, *receipt, *message, self->now());
    }
    if (handlers->answer) {
        if (const auto answer =
                attempt([&] { return actions::authenticateAnswer(self->m_enrollment, record, self->now()); })) {
            const auto receipt = co_await handlers->answer(*answer);
            alive(self);
            if (receipt)
                co_return actions::answerReceipt(self->m_enrollment, *receipt, *answer, self->now());
        }
    }
    if (handlers->stop) {
        if (const auto stop =
                attempt([&] { return actions::authenticateStop(self->m_enrollment, record, self->now()); })) {
            const auto receipt = co_await handlers->stop(*stop);
            alive(self);
            if (receipt)
                co_return actions::stopReceipt(self->m_enrollment, *receipt, *stop, self->now());
        }
    }
    if (handlers->openThread) {
        if (const auto request =
                attempt([&] { return actions::authenticateThreadRequest(self->m_enrollment, record, self->now()); })) {
            const CompanionTaskThreadPage page = co_await handlers->openThread(*request);
            alive(self);
            co_return actions::sealThreadPage(self->m_enrollment, page, *request, self->now());
        }
    }
    co_return std::nullopt;
}

} // namespace pairwell
