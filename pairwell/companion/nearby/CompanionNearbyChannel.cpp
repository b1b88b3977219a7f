#include "pairwell/companion/nearby/CompanionNearbyChannel.h"

#include "pairwell/companion/core/CompanionControlMailbox.h"
#include "pairwell/companion/nearby/CompanionNearbyFrame.h"
#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"

#include <QObject>

#include <algorithm>
#include <exception>

namespace pairwell {

namespace {

[[noreturn]] void fail(CompanionNearbyError::Code code)
{
    throw CompanionNearbyError(code);
}

// The failure of a step that found its connection ended.
[[noreturn]] void ended(const CompanionNearbyConnection &connection, CompanionNearbyError::Code otherwise)
{
    if (connection.error())
        throw *connection.error();
    fail(otherwise);
}

bool privateIPv4(quint32 a)
{
    const quint32 first = a >> 24;
    const quint32 second = (a >> 16) & 0xFF;
    return first == 10 || first == 127 || (first == 169 && second == 254)
           || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

} // namespace

CompanionNearbyChannel::CompanionNearbyChannel(std::unique_ptr<CompanionNearbyConnection> connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<json::Bytes> CompanionNearbyChannel::open()
{
    CompanionNearbyConnection &c = *m_connection;
    c.start();
    for (;;) {
        switch (c.state()) {
        case CompanionNearbyConnection::State::ready:
            if (auto pin = c.authenticatedPeerPin())
                co_return std::move(*pin);
            fail(CompanionNearbyError::Code::invalidIdentity);
        case CompanionNearbyConnection::State::failed:
            throw *c.error();
        case CompanionNearbyConnection::State::cancelled:
            fail(CompanionNearbyError::Code::unavailable);
        case CompanionNearbyConnection::State::setup:
        case CompanionNearbyConnection::State::preparing:
            break;
        }
        co_await c.changed();
    }
}

QCoro::Task<> CompanionNearbyChannel::send(CompanionControlRecord record)
{
    const crypto::Bytes frame = nearby::encodeFrame(record);
    CompanionNearbyConnection &c = *m_connection;
    if (c.state() != CompanionNearbyConnection::State::ready || c.error())
        ended(c, CompanionNearbyError::Code::unavailable);
    c.write(frame);
    while (c.writing() && !c.error())
        co_await c.changed();
    if (c.state() != CompanionNearbyConnection::State::ready || c.error())
        ended(c, CompanionNearbyError::Code::unavailable);
}

QCoro::Task<crypto::Bytes> CompanionNearbyChannel::read(std::size_t count)
{
    CompanionNearbyConnection &c = *m_connection;
    c.want(count);
    while (c.buffered() < count) {
        if (c.ended())
            ended(c, CompanionNearbyError::Code::invalidPacket);
        co_await c.changed();
    }
    co_return c.take(count);
}

QCoro::Task<CompanionControlRecord> CompanionNearbyChannel::receive()
{
    nearby::FrameReader reader;
    while (!reader.complete()) {
        const std::size_t count = reader.wanted();
        const crypto::Bytes bytes = co_await read(count);
        reader.take(bytes);
    }
    co_return reader.record(m_connection->clock().now());
}

QCoro::Task<> CompanionNearbyChannel::exchange(std::chrono::milliseconds timeout, Body body, std::stop_token stop)
{
    QObject limit; // the time limit is dropped with it
    m_connection->clock().after(timeout, &limit, [this] { cancel(); });
    const std::stop_callback onStop(stop, [this] { cancel(); });
    if (stop.stop_requested()) {
        cancel();
        throw CompanionControlMailbox::Cancelled();
    }
    std::exception_ptr failure;
    try {
        co_await body(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    cancel();
    if (failure)
        std::rethrow_exception(failure);
}

bool CompanionNearbyChannel::accepts(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return privateIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR a = address.toIPv6Address();
    const bool mapped =
        std::all_of(a.c, a.c + 10, [](quint8 b) { return b == 0; }) && a.c[10] == 0xFF && a.c[11] == 0xFF;
    if (mapped)
        return privateIPv4(quint32{a.c[12]} << 24 | quint32{a.c[13]} << 16 | quint32{a.c[14]} << 8 | a.c[15]);
    const bool loopback = std::all_of(a.c, a.c + 15, [](quint8 b) { return b == 0; }) && a.c[15] == 1;
    return loopback || a.c[0] == 0xFC || a.c[0] == 0xFD || (a.c[0] == 0xFE && a.c[1] >= 0x80 && a.c[1] <= 0xBF);
}

QCoro::Task<CompanionControlRecord> CompanionNearbyChannel::request(CompanionControlRecord record, QHostAddress address,
                                                                    quint16 port, CompanionNearbyIdentity identity,
                                                                    json::Bytes hostPin, bool loopback,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::stop_token stop,
                                                                    std::shared_ptr<CompanionNearbyClock> clock)
{
    if (hostPin.size() != nearby::kPinSize)
        fail(CompanionNearbyError::Code::invalidPin);
    record.validate(clock->now());
    auto parameters = CompanionNearbyParameters::make(identity, {hostPin}, loopback, clock);
    CompanionNearbyChannel channel(
        std::make_unique<CompanionNearbyConnection>(std::move(address), port, std::move(parameters)));
    std::optional<CompanionControlRecord> reply;
    Body body = [&](CompanionNearbyChannel &c) -> QCoro::Task<> {
        const json::Bytes pin = co_await c.open();
        // The TLS step admits only this pin already; this keeps it so.
        if (!crypto::constantTimeEqual(pin, hostPin))
            fail(CompanionNearbyError::Code::invalidPin);
        co_await c.send(record);
        reply = co_await c.receive();
    };
    co_await channel.exchange(timeout, std::move(body), stop);
    if (reply->id != record.id || reply->deviceID != record.deviceID || reply->workspaceID != record.workspaceID)
        fail(CompanionNearbyError::Code::invalidPacket);
    co_return std::move(*reply);
}

} // namespace pairwell
