#include "NearbyTestSupport.h"
#include "pairwell/companion/core/CompanionControlMailbox.h"
#include "pairwell/companion/nearby/CompanionNearbyListener.h"
#include "platform/dnssd/FakeServiceDiscovery.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stop_token>

using namespace pairwell;
namespace pairwell::test {
using namespace std::chrono_literals;
using quillmere::test::waitUntil;
using NearbyCode = CompanionNearbyError::Code;

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

CompanionControlRecord replyTo(const CompanionControlRecord &record)
{
    auto reply = record;
    reply.kind = CompanionControlKind::receipt;
    reply.body = json::Bytes{'o', 'k'};
    return reply;
}

// The computer's listener on 127.0.0.1 with phones A and B paired, and the
// phones' side of an exchange. Time moves only when a test moves it.
class NearbyListenerTest : public ::testing::Test
{
protected:
    std::shared_ptr<ManualNearbyClock> clock = std::make_shared<ManualNearbyClock>();
    quillmere::platform::FakeServiceDirectory directory;
    // Not loopback, through the seam: the dual-stack address is replaced by
    // 127.0.0.1, so the address rule runs on every connection.
    CompanionNearbyListener listener{
        {.clock = clock, .advertiser = &directory, .anyAddress = QHostAddress(QHostAddress::LocalHost)}};
    CompanionNearbyIdentity host = hostIdentity(clock->now());
    CompanionNearbyIdentity phoneA = phoneIdentity(0x22, clock->now());
    CompanionNearbyIdentity phoneB = phoneIdentity(0x33, clock->now());
    std::vector<std::pair<CompanionControlRecord, Uuid>> handled;

    CompanionNearbyListener::Handler echo()
    {
        return
            [this](CompanionControlRecord record, Uuid sender) -> QCoro::Task<std::optional<CompanionControlRecord>> {
                handled.emplace_back(record, sender);
                co_return replyTo(record);
            };
    }

    void publish(std::optional<std::string> name = std::nullopt, bool loopback = false,
                 CompanionNearbyListener::Handler handle = {})
    {
        listener.publish(host, {{phoneA.pin(), kDeviceA}, {phoneB.pin(), kDeviceB}}, std::move(name), loopback,
                         handle ? std::move(handle) : echo());
    }

    QCoro::Task<CompanionControlRecord> request(const CompanionNearbyIdentity &phone, CompanionControlRecord record,
                                                std::optional<json::Bytes> hostPin = std::nullopt,
                                                std::stop_token stop = {})
    {
        return CompanionNearbyChannel::request(std::move(record), kLoopback, listener.port(), phone,
                                               hostPin.value_or(host.pin()), true, 12s, stop, clock);
    }

    // A phone that dials with parameters a test has bent; gives the reply.
    QCoro::Task<CompanionControlRecord> exchangeWith(CompanionNearbyParameters parameters,
                                                     CompanionControlRecord record)
    {
        CompanionNearbyChannel channel(
            std::make_unique<CompanionNearbyConnection>(kLoopback, listener.port(), std::move(parameters)));
        std::optional<CompanionControlRecord> reply;
        CompanionNearbyChannel::Body body = [&](CompanionNearbyChannel &c) -> QCoro::Task<> {
            EXPECT_EQ(co_await c.open(), host.pin());
            co_await c.send(record);
            reply = co_await c.receive();
        };
        co_await channel.exchange(12s, std::move(body));
        co_return std::move(*reply);
    }

    std::unique_ptr<QTcpSocket> rawConnection()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(kLoopback, listener.port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }
};

bool failsOnTheNetwork(QCoro::Task<CompanionControlRecord> task)
{
    try {
        result(std::move(task));
    } catch (const CompanionNearbyNetworkError &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

TEST_F(NearbyListenerTest, OneExchangeCarriesARecordAndItsReply)
{
    for (const bool loopback : {false, true}) {
        SCOPED_TRACE(loopback);
        publish(std::nullopt, loopback);
        EXPECT_TRUE(listener.isReady());
        const auto record = recordOf(kDeviceA, clock->now());
        EXPECT_EQ(result(request(phoneA, record)), replyTo(record));
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0], std::pair(record, kDeviceA));
        EXPECT_TRUE(waitUntil([&] { return listener.openChannels() == 0; }));
        handled.clear();
        listener.stop();
    }
}

TEST_F(NearbyListenerTest, PeersAreKnownOnlyByTheirPins)
{
    publish();
    const auto record = recordOf(kDeviceA, clock->now());

    // The handshake is refused at one end or the other; nothing is handled.
    EXPECT_TRUE(failsOnTheNetwork(request(phoneA, record, phoneB.pin()))) << "the phone expects another computer";
    EXPECT_TRUE(failsOnTheNetwork(request(phoneIdentity(0x44, clock->now()), record))) << "an unpaired phone";
    EXPECT_TRUE(failsOnTheNetwork(request(phoneIdentity(0x22, clock->now().addingSeconds(-2 * 86400)), record)))
        << "a paired phone whose certificate expired";
    EXPECT_EQ(nearbyFailure(request(phoneA, record, json::Bytes(31, 1))), NearbyCode::invalidPin);

    // Without the application protocol neither end has an authenticated pin.
    auto noProtocol = CompanionNearbyParameters::make(phoneA, {host.pin()}, true, clock);
    ASSERT_EQ(SSL_CTX_set_alpn_protos(noProtocol.context.get(), nullptr, 0), 0);
    EXPECT_EQ(nearbyFailure(exchangeWith(noProtocol, record)), NearbyCode::invalidIdentity);

    // A record naming another paired device than the one the pin proved.
    EXPECT_EQ(nearbyFailure(request(phoneA, recordOf(kDeviceB, clock->now()))), NearbyCode::invalidPacket);

    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(result(request(phoneA, record, std::nullopt, cancelled.get_token())),
                 CompanionControlMailbox::Cancelled);
    EXPECT_TRUE(handled.empty());
}

// TLS proves possession of the leaf's key alone: a certificate the phone
// appends after it is whatever the phone chose to send.
TEST_F(NearbyListenerTest, SenderIsTheDeviceOfTheLeafNotOfALaterCertificate)
{
    publish();
    auto parameters = CompanionNearbyParameters::make(phoneA, {host.pin()}, true, clock);
    ASSERT_EQ(SSL_CTX_add1_chain_cert(parameters.context.get(), phoneB.certificate()), 1);

    EXPECT_EQ(nearbyFailure(exchangeWith(parameters, recordOf(kDeviceB, clock->now()))), NearbyCode::invalidPacket);
    EXPECT_TRUE(handled.empty()) << "phone A passed for phone B";

    const auto own = recordOf(kDeviceA, clock->now());
    EXPECT_EQ(result(exchangeWith(parameters, own)), replyTo(own));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].second, kDeviceA);
}

TEST_F(NearbyListenerTest, RequestGivesUpOnASilentComputerAtItsTimeLimit)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(kLoopback));
    const quillmere::test::Started requesting(CompanionNearbyChannel::request(
        recordOf(kDeviceA, clock->now()), kLoopback, silent.serverPort(), phoneA, host.pin(), true, 4s, {}, clock));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    const auto accepted = std::unique_ptr<QTcpSocket>(silent.nextPendingConnection());
    clock->advance(3999ms);
    quillmere::test::drainEvents();
    EXPECT_FALSE(requesting.done());
    clock->advance(1ms);
    const std::exception_ptr error = requesting.finish();
    std::optional<NearbyCode> failure;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CompanionNearbyError &e) {
        failure = e.code();
    } catch (...) {
    }
    EXPECT_EQ(failure, NearbyCode::unavailable);
    EXPECT_TRUE(waitUntil([&] { return accepted->state() == QAbstractSocket::UnconnectedState; }))
        << "the connection is closed";
}

TEST_F(NearbyListenerTest, AtMostEightChannelsAreOpen)
{
    publish();
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 8; ++i)
        open.push_back(rawConnection());
    ASSERT_TRUE(waitUntil([&] { return listener.openChannels() == 8; }));
    const auto ninth = rawConnection();
    EXPECT_TRUE(waitUntil([&] { return ninth->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(listener.openChannels(), 8u);

    open.front()->abort();
    ASSERT_TRUE(waitUntil([&] { return listener.openChannels() == 7; }));
    const auto next = rawConnection();
    EXPECT_TRUE(waitUntil([&] { return listener.openChannels() == 8; }));
    EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);

    // Each accepted connection has twelve seconds in all.
    clock->advance(12s);
    EXPECT_TRUE(waitUntil([&] { return listener.openChannels() == 0; }));
}

TEST_F(NearbyListenerTest, StopWhileTheHandlerRunsDropsTheReply)
{
    bool release = false;
    bool returned = false;
    publish(std::nullopt, false,
            [&](CompanionControlRecord record, Uuid sender) -> QCoro::Task<std::optional<CompanionControlRecord>> {
                handled.emplace_back(record, sender);
                while (!release)
                    co_await QCoro::sleepFor(5ms);
                returned = true;
                co_return replyTo(record);
            });
    const quillmere::test::Started requesting(request(phoneA, recordOf(kDeviceA, clock->now())));
    ASSERT_TRUE(waitUntil([&] { return handled.size() == 1; }));
    listener.stop();
    EXPECT_EQ(listener.openChannels(), 0u);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return requesting.done() && returned; }));
    EXPECT_TRUE(requesting.error()) << "no reply reached the phone";
}

TEST_F(NearbyListenerTest, PublishingAgainKeepsOrRebuildsTheListener)
{
    publish("qm-0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(waitUntil([&] { return listener.isReady(); }));
    const quint16 port = listener.port();
    EXPECT_EQ(directory.names(), (std::map<std::string, quint16>{{"qm-0123456789abcdef0123456789abcdef", port}}));

    // Within the hour, the same arguments keep the listener and its channels.
    const auto first = rawConnection();
    ASSERT_TRUE(waitUntil([&] { return listener.openChannels() == 1; }));
    clock->advance(11s);
    publish("qm-0123456789abcdef0123456789abcdef");
    EXPECT_EQ(listener.port(), port);
    EXPECT_EQ(listener.openChannels(), 1u);

    // After the hour the same publish rebuilds it, dropping its channels.
    clock->advance(3590s);
    ASSERT_TRUE(waitUntil([&] { return listener.openChannels() == 0; })) << "the first connection's time is up";
    const auto second = rawConnection();
    ASSERT_TRUE(waitUntil([&] { return listener.openChannels() == 1; }));
    publish("qm-0123456789abcdef0123456789abcdef");
    EXPECT_EQ(listener.openChannels(), 0u);
    EXPECT_TRUE(waitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(directory.names().size(), 1u);

    // Another name rebuilds it too; no peers stop it and withdraw the name.
    publish("qm-ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(directory.names().count("qm-ffffffffffffffffffffffffffffffff"), 1u);
    listener.publish(host, {}, "qm-ffffffffffffffffffffffffffffffff", false, echo());
    EXPECT_EQ(listener.port(), 0);
    EXPECT_FALSE(listener.isReady());
    EXPECT_TRUE(directory.names().empty());
}

TEST_F(NearbyListenerTest, ANameTakenElsewhereStopsTheListenerWithoutRenaming)
{
    const auto other = directory.advertise("qm-0123456789abcdef0123456789abcdef", 9);
    publish("qm-0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(waitUntil([&] { return listener.port() == 0; }));
    EXPECT_FALSE(listener.isReady());
    EXPECT_EQ(directory.names(), (std::map<std::string, quint16>{{"qm-0123456789abcdef0123456789abcdef", 9}}));

    directory.daemonRunning = false;
    EXPECT_THROW(publish("qm-ffffffffffffffffffffffffffffffff"), Error);
    EXPECT_EQ(listener.port(), 0) << "a name that cannot be advertised leaves the listener stopped";
}

} // namespace pairwell::test
