// The phone's nearby path: both pins kept current through the relay, and one
// command carried to the computer over the pinned TLS channel.

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/nearby/CompanionNearbyChannel.h"
#include "pairwell/companion/nearby/CompanionNearbyDiscovery.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"

#include <QScopeGuard>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace pairwell {

using pairing::alive;

namespace {

[[noreturn]] void unavailable()
{
    throw CompanionNearbyError(CompanionNearbyError::Code::unavailable);
}

// The lookup of the computer's name, raced against the exchange's limit and
// its stop. Avahi cannot be told to give up, so a lookup outlives the
// exchange that gave up on it, and its late answer is dropped here.
struct Lookup
{
    std::optional<CompanionNearbyEndpoint> endpoint;
    std::exception_ptr error;
    bool over = false;
    std::coroutine_handle<> waiter;

    // Found, failed, out of time or stopped, whichever comes first.
    void end()
    {
        if (std::exchange(over, true) || !waiter)
            return;
        QTimer::singleShot(0, [handle = std::exchange(waiter, nullptr)] { handle.resume(); });
    }

    // By reference: QCoro's tasks await a copy of what they are given.
    struct Wait
    {
        Lookup &lookup;
        bool await_ready() const noexcept { return lookup.over; }
        void await_suspend(std::coroutine_handle<> handle) { lookup.waiter = handle; }
        void await_resume() const noexcept {}
    };
};

QCoro::Task<> lookUp(CompanionNearbyResolver *resolver, std::string name, std::shared_ptr<Lookup> lookup)
{
    try {
        CompanionNearbyEndpoint endpoint = co_await resolver->resolve(std::move(name));
        if (!lookup->over)
            lookup->endpoint = std::move(endpoint);
    } catch (...) {
        if (!lookup->over)
            lookup->error = std::current_exception();
    }
    lookup->end();
}

} // namespace

void CompanionDevicePairingSession::stopNearby()
{
    ++m_nearbyGeneration;
    m_nearbyHostPin.reset();
    // Each exchange aborts its socket when asked to stop.
    for (const auto &[key, source] : m_nearbyRequests)
        source->request_stop();
    m_nearbyRequests.clear();
}

QCoro::Task<> CompanionDevicePairingSession::refreshNearby()
{
    const std::int64_t generation = m_nearbyGeneration;
    if (!m_saved.paired) {
        stopNearby();
        co_return;
    }
    const QPointer self(this);
    const auto transport = m_transport;
    const CompanionGrant grant = m_saved.paired->grant();
    const std::string key = co_await transport->accountKey();
    alive(self);
    if (key != m_accountID) {
        stopNearby();
        co_return;
    }
    std::vector<CompanionControlRecord> pins =
        co_await transport->listControls(m_workspaceID, CompanionControlKind::nearbyPin, grant.deviceID);
    alive(self);
    // A stop, or a new pairing, while listing: nothing of this listing holds.
    const auto current = [&] {
        return m_saved.paired && m_saved.paired->grant() == grant && m_nearbyGeneration == generation;
    };
    if (!current())
        co_return;

    // The phone's own pins come in the same listing; only the computer's read.
    pairing::newestFirst(pins);
    m_nearbyHostPin.reset();
    for (const CompanionControlRecord &record : pins) {
        if (auto pin = pairing::attempt([&] { return m_saved.paired->readNearbyPin(record, now()); })) {
            m_nearbyHostPin = std::move(*pin);
            break;
        }
    }

    if (m_nearbyAdvertisement && m_nearbyAdvertisement->expiresAt.secondsSince(now()) >= kPinRenewalSeconds)
        co_return;
    const CompanionNearbyIdentity identity = m_saved.paired->nearbyIdentity(now());
    const CompanionControlRecord advertisement = m_saved.paired->advertiseNearbyPin(identity.pin(), now());
    co_await transport->sendControl(advertisement);
    alive(self);
    // Sent for a pairing that has moved on: it expires on the relay unread.
    if (!current())
        co_return;
    const std::optional<CompanionControlRecord> previous = std::exchange(m_nearbyAdvertisement, advertisement);
    if (previous) {
        try {
            co_await transport->retireControl(*previous);
        } catch (const std::exception &) {
            // It expires on its own.
        }
    }
}

QCoro::Task<CompanionControlRecord> CompanionDevicePairingSession::nearbyControl(CompanionControlRecord record,
                                                                                 bool waitingForOutput)
{
    if (!hasCurrentNearbyPin() || !m_saved.paired || !m_nearbyHostPin || m_nearbyHostPin->workspaceID != m_workspaceID
        || m_nearbyHostPin->deviceID != m_saved.paired->grant().deviceID)
        unavailable();
    const CompanionPairedDevice &device = *m_saved.paired;
    if (!device.hostPublicKey())
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::untrustedDevice);
    if (!m_options.resolver)
        unavailable();

    const QPointer self(this);
    const CompanionGrant grant = device.grant();
    const json::Bytes hostPin = m_nearbyHostPin->pin;
    const Uuid key = Uuid::generate();
    const auto source = std::make_shared<std::stop_source>();
    m_nearbyRequests.emplace(key, source);
    const auto done = qScopeGuard([self, key] {
        if (self)
            self->m_nearbyRequests.erase(key);
    });
    const CompanionControlRecord reply =
        co_await exchange(std::move(record), device.nearbyIdentity(now()), hostPin,
                          CompanionNearbyIdentity::serviceName(*device.hostPublicKey()),
                          waitingForOutput ? kNearbyLimitWaitingForOutput : kNearbyLimit, source->get_token());
    alive(self);
    // A reply to an exchange under a pairing or pin that has since changed
    // answers nothing this phone still holds.
    if (!m_saved.paired || m_saved.paired->grant() != grant || !m_nearbyHostPin || m_nearbyHostPin->pin != hostPin)
        unavailable();
    co_return reply;
}

QCoro::Task<CompanionControlRecord>
CompanionDevicePairingSession::exchange(CompanionControlRecord record, CompanionNearbyIdentity identity,
                                        json::Bytes hostPin, std::string serviceName, std::chrono::milliseconds limit,
                                        std::stop_token stop)
{
    const QPointer self(this);
    const std::shared_ptr<CompanionNearbyClock> clock = m_options.clock;
    CompanionNearbyResolver *resolver = m_options.resolver;
    // Finding the computer is part of reaching it: the limit counts from here,
    // and a stop ends the lookup as it ends the connection.
    const CompanionDate start = clock->now();
    if (stop.stop_requested())
        throw CompanionControlMailbox::Cancelled();
    const auto lookup = std::make_shared<Lookup>();
    {
        QObject limitContext; // the limit is dropped with it
        clock->after(limit, &limitContext, [lookup] { lookup->end(); });
        const std::stop_callback onStop(stop, [lookup] { lookup->end(); });
        lookUp(resolver, std::move(serviceName), lookup);
        Lookup::Wait found{*lookup};
        co_await found;
    }
    alive(self);
    // Stopped or out of time while looking up: as a connection cancelled
    // before it was ready.
    if (stop.stop_requested())
        unavailable();
    if (lookup->error)
        std::rethrow_exception(lookup->error);
    if (!lookup->endpoint)
        unavailable();
    const CompanionNearbyEndpoint endpoint = *lookup->endpoint;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::max(0.0, clock->now().secondsSince(start))));
    if (spent >= limit)
        unavailable();
    co_return co_await CompanionNearbyChannel::request(std::move(record), endpoint.address, endpoint.port,
                                                       std::move(identity), std::move(hostPin), false, limit - spent,
                                                       stop, clock);
}

} // namespace pairwell
