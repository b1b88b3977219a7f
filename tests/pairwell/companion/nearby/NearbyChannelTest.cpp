#include "NearbyTestSupport.h"
#include "pairwell/companion/nearby/CompanionNearbyFrame.h"
#include "pairwell/json/Write.h"

#include <QTcpServer>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using namespace std::chrono_literals;
using NearbyCode = CompanionNearbyError::Code;

namespace {

// A record whose JSON is exactly `size` bytes: the body's Base64 grows in
// steps of four, fractions of the dates (whole at `now`) fill the rest.
CompanionControlRecord recordOfJsonSize(std::size_t size, CompanionDate now)
{
    for (const double a : {0.0, 0.5, 0.25, 0.125})
        for (const double b : {0.0, 0.5, 0.25, 0.125}) {
            auto record = recordOf(kDeviceA, now.addingSeconds(a));
            record.expiresAt = record.expiresAt.addingSeconds(b);
            record.body.clear();
            const std::size_t base = json::encodeToString(record).size();
            if (size < base + 4)
                continue;
            record.body.assign((size - base) / 4 * 3, 0); // zeros: Base64 without "/"
            if (json::encodeToString(record).size() == size)
                return record;
        }
    throw std::logic_error("no record of that size");
}

crypto::Bytes header(std::uint32_t length)
{
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

} // namespace

TEST(NearbyAccepts, OnlyLocalAndPrivateAddresses)
{
    const struct
    {
        const char *address;
        bool accepted;
    } cases[] = {
        {"10.0.0.5", true},
        {"127.0.0.1", true},
        {"169.254.3.4", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"192.168.1.20", true},
        {"172.15.0.1", false},
        {"172.32.0.1", false},
        {"169.253.1.1", false},
        {"192.169.0.1", false},
        {"100.64.0.1", false},
        {"8.8.8.8", false},
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"224.0.0.251", false},
        {"::1", true},
        {"fd12::1", true},
        {"fc00::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fe80::1%lo", true},
        {"fec0::1", false},
        {"::", false},
        {"2001:db8::1", false},
        {"ff02::fb", false},
        {"::ffff:192.168.1.20", true},
        {"::ffff:8.8.8.8", false},
        {"::ffff:127.0.0.1", true},
        {"::192.168.1.20", false},
        {"::ffff:0.0.0.0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompanionNearbyChannel::accepts(QHostAddress(QString::fromLatin1(c.address))), c.accepted)
            << c.address;
    EXPECT_FALSE(CompanionNearbyChannel::accepts(QHostAddress()));
    EXPECT_FALSE(CompanionNearbyChannel::accepts(QHostAddress(QHostAddress::AnyIPv4)));
}

TEST(NearbyFrames, LengthsAreBigEndianAndBounded)
{
    const CompanionDate now{800000000};
    const auto largest = recordOfJsonSize(nearby::kMaximumFrameBodySize, now);
    const auto frame = nearby::encodeFrame(largest);
    EXPECT_EQ(crypto::Bytes(frame.begin(), frame.begin() + 4), header(135168));
    EXPECT_EQ(frame.size(), 4 + 135168u);
    EXPECT_EQ(errorCode<CompanionNearbyError>(
                  [&] { nearby::encodeFrame(recordOfJsonSize(nearby::kMaximumFrameBodySize + 1, now)); }),
              NearbyCode::invalidPacket);

    const struct
    {
        std::uint32_t length;
        bool refused;
    } lengths[] = {{0, true}, {1, false}, {256, false}, {135168, false}, {135169, true}, {0xFFFFFFFF, true}};
    for (const auto &c : lengths) {
        SCOPED_TRACE(c.length);
        nearby::FrameReader reader;
        EXPECT_EQ(reader.wanted(), 4u);
        const auto bytes = header(c.length);
        reader.take(crypto::ByteView(bytes).first(2));
        EXPECT_EQ(reader.wanted(), 2u);
        const auto refused = errorCode<CompanionNearbyError>([&] { reader.take(crypto::ByteView(bytes).last(2)); });
        EXPECT_EQ(refused, c.refused ? std::optional(NearbyCode::invalidPacket) : std::nullopt);
        EXPECT_EQ(reader.wanted(), c.refused ? 0u : c.length);
        EXPECT_FALSE(reader.complete());
    }
}

// Raw bytes from a client, as the accepting end's `receive` reads them.
TEST(NearbyChannel, ReceiveReadsOneFrameWithinItsLimits)
{
    const auto clock = CompanionNearbyClock::system();
    const auto host = hostIdentity();
    const auto phone = phoneIdentity(0x22);
    const CompanionDate now = clock->now();
    auto padded = json::encodeToString(recordOf(kDeviceA, now));
    padded.resize(nearby::kMaximumFrameBodySize, ' ');
    auto largest = header(135168);
    largest.insert(largest.end(), padded.begin(), padded.end());

    const struct
    {
        crypto::Bytes bytes;
        bool received;
        const char *why;
    } cases[] = {
        {largest, true, "135,168 bytes, JSON padded with blanks"},
        {header(0), false, "a length of 0"},
        {header(135169), false, "one byte over, refused without its body"},
        {{0x00, 0x00}, false, "two bytes, then the close"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost)));
        CompanionNearbyChannel client(std::make_unique<CompanionNearbyConnection>(
            QHostAddress(QHostAddress::LocalHost), server.serverPort(),
            CompanionNearbyParameters::make(phone, {host.pin()}, true, clock)));
        std::optional<CompanionControlRecord> received;
        std::optional<NearbyCode> failure;
        const auto error = quillmere::test::run([&]() -> QCoro::Task<> {
            auto opening = client.open();
            while (!server.hasPendingConnections())
                co_await QCoro::sleepFor(5ms);
            CompanionNearbyChannel served(std::make_unique<CompanionNearbyConnection>(
                server.nextPendingConnection(), CompanionNearbyParameters::make(host, {phone.pin()}, false, clock)));
            EXPECT_EQ(co_await served.open(), phone.pin());
            EXPECT_EQ(co_await std::move(opening), host.pin());
            client.connection().write(c.bytes);
            if (!c.received && c.bytes.size() == 2)
                client.cancel();
            try {
                received = co_await served.receive();
            } catch (const CompanionNearbyError &e) {
                failure = e.code();
            }
        }());
        EXPECT_FALSE(error);
        EXPECT_EQ(received.has_value(), c.received);
        EXPECT_EQ(failure, c.received ? std::nullopt : std::optional(NearbyCode::invalidPacket));
    }
}

TEST(NearbyClock, SystemDelaysFireOnceUnlessTheirContextIsGone)
{
    const auto clock = CompanionNearbyClock::system();
    int fired = 0;
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    clock->after(10ms, &kept, [&] { ++fired; });
    clock->after(10ms, dropped.get(), [&] { fired += 100; });
    // Due no sooner than the dropped one: when it fires, that one would have.
    bool passed = false;
    clock->after(10ms, &kept, [&] { passed = true; });
    dropped.reset();
    EXPECT_TRUE(quillmere::test::waitUntil([&] { return fired > 0 && passed; }));
    EXPECT_EQ(fired, 1);
}

} // namespace pairwell::test
