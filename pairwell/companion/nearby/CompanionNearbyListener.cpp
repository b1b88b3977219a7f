#include "pairwell/companion/nearby/CompanionNearbyListener.h"

#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <set>

namespace pairwell {

namespace {

[[noreturn]] void invalidPin()
{
    throw CompanionNearbyError(CompanionNearbyError::Code::invalidPin);
}

} // namespace

CompanionNearbyListener::CompanionNearbyListener(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

CompanionNearbyListener::~CompanionNearbyListener()
{
    stop();
}

quint16 CompanionNearbyListener::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void CompanionNearbyListener::publish(const CompanionNearbyIdentity &identity, std::map<json::Bytes, Uuid> peers,
                                      std::optional<std::string> serviceName, bool loopback, Handler handle)
{
    if (peers.empty()) {
        stop();
        return;
    }
    const CompanionDate now = m_options.clock->now();
    if (m_server && peers == m_peers && m_identityPin == identity.pin() && serviceName == m_serviceName && m_refreshAt
        && *m_refreshAt > now)
        return;
    stop();

    std::set<json::Bytes> pins;
    for (const auto &[pin, device] : peers)
        pins.insert(pin);
    auto parameters = CompanionNearbyParameters::make(identity, std::move(pins), loopback, m_options.clock);
    auto server = std::make_unique<QTcpServer>();
    const QHostAddress address = loopback ? QHostAddress(QHostAddress::LocalHost) : m_options.anyAddress;
    if (!server->listen(address, 0))
        throw CompanionNearbyNetworkError::socket(server->serverError());
    std::unique_ptr<CompanionNearbyAdvertisement> advertisement;
    if (serviceName) {
        if (!m_options.advertiser)
            throw CompanionNearbyError(CompanionNearbyError::Code::unavailable);
        advertisement = m_options.advertiser->advertise(*serviceName, server->serverPort());
        connect(advertisement.get(), &CompanionNearbyAdvertisement::established, this, [this] { m_ready = true; });
        // A name that collides is never replaced: the phone looks up this one.
        // Queued: stopping destroys the advertisement that is signalling.
        connect(
            advertisement.get(), &CompanionNearbyAdvertisement::failed, this,
            [this, raw = advertisement.get()] {
                if (raw == m_advertisement.get())
                    stop();
            },
            Qt::QueuedConnection);
    }
    connect(server.get(), &QTcpServer::newConnection, this, [this, raw = server.get(), handle] {
        while (QTcpSocket *socket = raw->nextPendingConnection()) {
            if (raw == m_server.get())
                accept(socket, handle);
            else
                socket->abort();
        }
    });

    m_server = std::move(server);
    m_advertisement = std::move(advertisement);
    m_parameters = std::move(parameters);
    m_peers = std::move(peers);
    m_identityPin = identity.pin();
    m_refreshAt = now.addingSeconds(kRefreshSeconds);
    m_serviceName = std::move(serviceName);
    m_ready = !m_advertisement;
}

void CompanionNearbyListener::stop()
{
    m_server.reset();
    m_advertisement.reset();
    m_parameters.reset();
    m_ready = false;
    // The exchanges hold their channels: a suspended one wakes to a cancelled
    // connection rather than a freed one.
    for (const auto &[id, channel] : m_channels)
        channel->cancel();
    m_channels.clear();
    m_peers.clear();
}

void CompanionNearbyListener::accept(QTcpSocket *socket, const Handler &handle)
{
    if (m_channels.size() >= kMaximumChannels || !CompanionNearbyChannel::accepts(socket->peerAddress())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto channel =
        std::make_shared<CompanionNearbyChannel>(std::make_unique<CompanionNearbyConnection>(socket, *m_parameters));
    const Uuid id = Uuid::generate();
    m_channels.emplace(id, channel);
    serve(id, std::move(channel), handle);
}

bool CompanionNearbyListener::serving(const Uuid &id, const json::Bytes &pin, const Uuid &sender) const
{
    const auto peer = m_peers.find(pin);
    return m_channels.contains(id) && peer != m_peers.end() && peer->second == sender;
}

QCoro::Task<> CompanionNearbyListener::serve(Uuid id, std::shared_ptr<CompanionNearbyChannel> channel, Handler handle)
{
    QPointer<CompanionNearbyListener> self(this);
    // Every decision is made again after each suspension: the peers may have
    // changed, or the listener stopped, meanwhile.
    CompanionNearbyChannel::Body body = [&](CompanionNearbyChannel &c) -> QCoro::Task<> {
        const json::Bytes pin = co_await c.open();
        if (!self || !m_peers.contains(pin) || !m_channels.contains(id))
            invalidPin();
        const Uuid sender = m_peers.at(pin);
        const CompanionControlRecord record = co_await c.receive();
        if (record.deviceID != sender || !self || !serving(id, pin, sender))
            invalidPin();
        const std::optional<CompanionControlRecord> reply = co_await handle(record, sender);
        if (reply && self && serving(id, pin, sender))
            co_await c.send(*reply);
    };
    try {
        co_await channel->exchange(kExchangeLimit, std::move(body));
    } catch (...) {
        // Nothing is reported: the phone sees its connection closed.
    }
    if (self)
        m_channels.erase(id);
}

} // namespace pairwell

#include "moc_CompanionNearbyListener.cpp"
