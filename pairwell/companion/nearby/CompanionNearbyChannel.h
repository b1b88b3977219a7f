#pragma once

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/nearby/CompanionNearbyConnection.h"

#include <QHostAddress>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace pairwell {

class CompanionNearbyIdentity;

// One TLS connection of the nearby channel, serving exactly one exchange: the
// dialling end sends one control record and reads one reply, the accepting
// end reads one and may answer. Everything runs on the main thread.
class CompanionNearbyChannel
{
public:
    using Body = std::function<QCoro::Task<>(CompanionNearbyChannel &)>;

    explicit CompanionNearbyChannel(std::unique_ptr<CompanionNearbyConnection> connection);

    // Starts the connection; gives the authenticated peer's pin once ready.
    // A refused connection or handshake is CompanionNearbyNetworkError, ready
    // without a pin invalidIdentity, cancelled before ready unavailable.
    QCoro::Task<json::Bytes> open();
    // One frame; invalidPacket for a body over the limit, before anything is
    // written. Returns once the socket has handed the bytes to the system.
    QCoro::Task<> send(CompanionControlRecord record);
    // One frame, decoded and validated. A bad length is invalidPacket before
    // the body is read; a short read is the socket's error or invalidPacket.
    QCoro::Task<CompanionControlRecord> receive();
    // Runs `body` under a time limit on the connection's clock; the limit
    // passing or `stop` being requested cancels the connection, which makes
    // the pending step fail. The connection ends cancelled in every case; a
    // stop requested before the start fails with Cancelled without the body.
    QCoro::Task<> exchange(std::chrono::milliseconds timeout, Body body, std::stop_token stop = {});
    void cancel() { m_connection->cancel(); }

    CompanionNearbyConnection &connection() { return *m_connection; }

    // Whether an incoming connection comes from a local or private address:
    // 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16; ::1, fc00::/7,
    // fe80::/10; an IPv4-mapped address by the IPv4 rule alone.
    static bool accepts(const QHostAddress &address);

    // The phone's exchange: dials `address`, proves the peer's pin against
    // `hostPin`, sends `record` and returns the reply, which must answer it.
    static QCoro::Task<CompanionControlRecord>
    request(CompanionControlRecord record, QHostAddress address, quint16 port, CompanionNearbyIdentity identity,
            json::Bytes hostPin, bool loopback, std::chrono::milliseconds timeout, std::stop_token stop = {},
            std::shared_ptr<CompanionNearbyClock> clock = CompanionNearbyClock::system());

private:
    QCoro::Task<crypto::Bytes> read(std::size_t count);

    std::unique_ptr<CompanionNearbyConnection> m_connection;
};

} // namespace pairwell
