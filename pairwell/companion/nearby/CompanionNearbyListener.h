#pragma once

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/nearby/CompanionNearbyChannel.h"
#include "pairwell/companion/nearby/CompanionNearbyDiscovery.h"
#include "pairwell/json/Uuid.h"

#include <QHostAddress>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace pairwell {

class CompanionNearbyIdentity;

// The computer's end of the nearby channel: a TLS listener that admits only
// paired devices by their certificate pins, reads one control record from
// each connection, hands it with the sender's device to the handler and sends
// back the handler's reply. Confined to the main thread.
class CompanionNearbyListener : public QObject
{
    Q_OBJECT

public:
    // Given the record and the device whose pin the connection proved; no
    // reply closes the connection without a frame, a failure likewise.
    using Handler =
        std::function<QCoro::Task<std::optional<CompanionControlRecord>>(CompanionControlRecord record, Uuid sender)>;

    static constexpr double kRefreshSeconds = 3600;
    static constexpr std::size_t kMaximumChannels = 8;
    static constexpr std::chrono::seconds kExchangeLimit{12};

    struct Options
    {
        std::shared_ptr<CompanionNearbyClock> clock = CompanionNearbyClock::system();
        // Needed to advertise a service name; not owned.
        CompanionNearbyAdvertiser *advertiser = nullptr;
        // Where a listener without `loopback` listens: every address of both
        // families. Tests bind 127.0.0.1 here to reach the other path.
        QHostAddress anyAddress = QHostAddress(QHostAddress::Any);
    };

    explicit CompanionNearbyListener(Options options, QObject *parent = nullptr);
    ~CompanionNearbyListener() override;

    // (Re)starts the listener for these peers (pin → device). An unchanged
    // publish within the hour keeps the running listener and its channels;
    // empty peers stop it. Throws when the socket cannot listen or the name
    // cannot be advertised; the listener then stays stopped.
    void publish(const CompanionNearbyIdentity &identity, std::map<json::Bytes, Uuid> peers,
                 std::optional<std::string> serviceName, bool loopback, Handler handle);
    // Cancels the listener and every open channel, withdraws the name and
    // forgets the peers. A handler still running finishes, but its reply is
    // dropped.
    void stop();

    bool isReady() const { return m_ready; }
    // The listening port, 0 when stopped.
    quint16 port() const;
    std::size_t openChannels() const { return m_channels.size(); }

private:
    void accept(QTcpSocket *socket, const Handler &handle);
    QCoro::Task<> serve(Uuid id, std::shared_ptr<CompanionNearbyChannel> channel, Handler handle);
    // Whether the channel is still open and `pin` still maps to `sender`.
    bool serving(const Uuid &id, const json::Bytes &pin, const Uuid &sender) const;

    Options m_options;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<CompanionNearbyAdvertisement> m_advertisement;
    std::optional<CompanionNearbyParameters> m_parameters;
    std::map<Uuid, std::shared_ptr<CompanionNearbyChannel>> m_channels;
    std::map<json::Bytes, Uuid> m_peers;
    std::optional<json::Bytes> m_identityPin;
    std::optional<CompanionDate> m_refreshAt;
    std::optional<std::string> m_serviceName;
    bool m_ready = false;
};

} // namespace pairwell
