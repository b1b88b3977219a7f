#include "platform/dnssd/AvahiServiceDiscovery.h"

#include "pairwell/companion/nearby/CompanionNearbyListener.h"
#include "tests/pairwell/companion/nearby/NearbyTestSupport.h"

#include <gtest/gtest.h>

using namespace pairwell;
using namespace pairwell::test;
using namespace quillmere::platform;
using namespace std::chrono_literals;
using quillmere::test::waitUntil;

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

class AvahiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only beside the private daemon of mdns-namespace.sh: never the
        // host's daemon or network.
        if (qgetenv("QUILLMERE_PRIVATE_MDNS") != "1")
            GTEST_SKIP() << "needs the private Avahi daemon that test.sh starts for the mdns label";
    }

    std::string name = CompanionNearbyIdentity::serviceName(bytesOf(hostKey().publicKey()));
};

// The road of a phone that finds its computer: the listener advertised under
// the computer's exact name, the name resolved in "local.", one exchange to
// the address and port it gives.
TEST_F(AvahiTest, ListenerIsFoundByItsExactName)
{
    AvahiNearbyAdvertiser advertiser;
    CompanionNearbyListener listener(
        {.clock = CompanionNearbyClock::system(), .advertiser = &advertiser, .anyAddress = kLoopback});
    const auto host = hostIdentity();
    const auto phone = phoneIdentity(0x22);
    listener.publish(host, {{phone.pin(), kDeviceA}}, name, false,
                     [](CompanionControlRecord record, Uuid) -> QCoro::Task<std::optional<CompanionControlRecord>> {
                         co_return record;
                     });
    ASSERT_TRUE(waitUntil([&] { return listener.isReady(); })) << "the name is established";

    AvahiNearbyResolver resolver;
    const auto endpoint = result(resolver.resolve(name));
    EXPECT_EQ(endpoint.address, kLoopback);
    EXPECT_EQ(endpoint.port, listener.port());

    const auto record = recordOf(kDeviceA, CompanionDate::now());
    EXPECT_EQ(
        result(CompanionNearbyChannel::request(record, endpoint.address, endpoint.port, phone, host.pin(), true, 4s)),
        record);

    EXPECT_THROW(result(resolver.resolve(name + "0")), ServiceDiscoveryError) << "only the exact name resolves";
}

TEST_F(AvahiTest, ACollisionIsReportedAndTheNameNeverChanges)
{
    AvahiNearbyAdvertiser first;
    const auto held = first.advertise(name, 4000);
    bool established = false;
    QObject::connect(held.get(), &CompanionNearbyAdvertisement::established, [&] { established = true; });
    ASSERT_TRUE(waitUntil([&] { return established; }));

    // Another client of the daemon, as another computer's would be.
    AvahiNearbyAdvertiser second;
    CompanionNearbyListener listener(
        {.clock = CompanionNearbyClock::system(), .advertiser = &second, .anyAddress = kLoopback});
    const auto phone = phoneIdentity(0x22);
    bool refused = false;
    try {
        listener.publish(hostIdentity(), {{phone.pin(), kDeviceA}}, name, false,
                         [](CompanionControlRecord, Uuid) -> QCoro::Task<std::optional<CompanionControlRecord>> {
                             co_return std::nullopt;
                         });
    } catch (const ServiceDiscoveryError &) {
        refused = true; // the daemon saw the collision at once
    }
    EXPECT_TRUE(refused || waitUntil([&] { return listener.port() == 0; })) << "the collision is reported";
    EXPECT_FALSE(listener.isReady());

    AvahiNearbyResolver resolver;
    EXPECT_EQ(result(resolver.resolve(name)).port, 4000) << "the name still leads to the first";
}

} // namespace
