// The nearby path end to end: pins exchanged through the relay, the
// computer's listener found by its advertised name on 127.0.0.1, one command
// carried over pinned TLS and its reply read by the phone, and the session's
// own rules around it.

#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"

#include <qcoro/qcorotimer.h>

using namespace pairingtest;
using namespace std::chrono_literals;

namespace {

using Receipt = CompanionPairedMessageReceipt;

class Nearby : public PairingFixture
{
protected:
    Nearby() { pair(); }
    ~Nearby() override
    {
        // A handler still held lets go, so nothing waits past the test.
        held = false;
        waitUntil([&] { return running == 0; });
    }

    QCoro::Task<> publish()
    {
        return host->publishNearby(
            [this](CompanionAuthenticatedMessage message) -> QCoro::Task<std::optional<Receipt>> {
                ++running;
                ++messages;
                while (held)
                    co_await QCoro::sleepFor(5ms);
                --running;
                co_return Receipt::answering(message, Receipt::Outcome::accepted, 4);
            },
            {}, {},
            [this](CompanionAuthenticatedThreadRequest request) -> QCoro::Task<CompanionTaskThreadPage> {
                co_return CompanionTaskThreadPage::changed(request.command.taskID, request.command.runID);
            });
    }

    // Both pins through the relay: the computer's first, the phone's back.
    void connect()
    {
        await(publish());
        await(phone->refreshNearby());
        await(publish());
        ASSERT_NE(host->nearbyListener().port(), 0u);
        ASSERT_TRUE(phone->hasCurrentNearbyPin());
    }

    CompanionPairedMessage message() { return phone->prepareMessage("task-1", "run-1", 3, "Nearby"); }

    std::vector<CompanionControlRecord> pins() { return listed(CompanionControlKind::nearbyPin); }

    bool held = false;
    int running = 0;
    int messages = 0;
};

} // namespace

TEST_F(Nearby, PinsTravelThroughTheRelayAndACommandOverPinnedTls)
{
    await(publish());
    EXPECT_EQ(host->nearbyListener().port(), 0u) << "no phone pin yet: no peer, no listener";
    EXPECT_FALSE(phone->hasCurrentNearbyPin());
    EXPECT_EQ(refusal<CompanionNearbyError>([&] { result(phone->nearbyControl(message().record, false)); }),
              CompanionNearbyError::Code::unavailable);

    connect();
    EXPECT_EQ(directory.names().size(), 1u) << "advertised under the computer's name";
    const CompanionPairedMessage sent = message();
    const CompanionControlRecord reply = result(phone->nearbyControl(sent.record, false));
    const Receipt receipt = phone->readMessageReceipt(reply, sent);
    EXPECT_EQ(receipt.outcome, Receipt::Outcome::accepted);
    EXPECT_EQ(receipt.revision, 4);
    EXPECT_EQ(phone->nearbyRequests(), 0u);

    const CompanionTaskThreadRequest watch = phone->watchThread("task-1", "run-1", 3, std::nullopt);
    const CompanionTaskThreadPage page = phone->readThreadPage(result(phone->nearbyControl(watch.record, true)), watch);
    EXPECT_EQ(page.status, CompanionTaskThreadPage::Status::changed);
    EXPECT_FALSE(host->publishingNearby());
}

namespace {

struct Renewal
{
    const char *name;
    bool computer; // whose advertisement
    double left;   // seconds of it left when the end publishes again
    bool renewed;
};

const Renewal kRenewals[] = {
    {"computerWith300Left", true, 300, false},
    {"computerWith299Left", true, 299, true},
    {"phoneWith300Left", false, 300, false},
    {"phoneWith299Left", false, 299, true},
};

class PinRenewal : public Nearby, public ::testing::WithParamInterface<Renewal>
{
};

} // namespace

TEST_P(PinRenewal, RenewsAnAdvertisementOnceLessThan300SecondsAreLeft)
{
    const Renewal &row = GetParam();
    await(publish());
    const CompanionControlRecord computerPin = pins().front();
    await(phone->refreshNearby());
    ASSERT_TRUE(phone->nearbyAdvertisement());
    const CompanionControlRecord own = row.computer ? computerPin : *phone->nearbyAdvertisement();
    clock->advanceTo(own.expiresAt.addingSeconds(-row.left));
    await(row.computer ? publish() : phone->refreshNearby());
    const auto now = pins();
    EXPECT_EQ(pairing::withId(now, own.id) == nullptr, row.renewed) << "the old one retired when renewed";
    EXPECT_EQ(now.size(), 2u) << "one record of each end stays";
}

INSTANTIATE_TEST_SUITE_P(Ends, PinRenewal, ::testing::ValuesIn(kRenewals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Nearby, ANewerUnreadablePinIsPassedOverForAnOlderValidOne)
{
    await(publish());
    await(phone->refreshNearby());
    clock->advance(2s);
    // Newer than both ends' pins, sealed by neither.
    const CompanionControlRecord forged{.id = Uuid::generate(),
                                        .workspaceID = workspace,
                                        .deviceID = deviceID(),
                                        .kind = CompanionControlKind::nearbyPin,
                                        .createdAt = clock->now(),
                                        .expiresAt = clock->now().addingSeconds(1800),
                                        .body = {'{', '}'}};
    send(forged);
    await(publish());
    await(phone->refreshNearby());
    ASSERT_TRUE(phone->hasCurrentNearbyPin());
    const CompanionPairedMessage sent = message();
    EXPECT_EQ(phone->readMessageReceipt(result(phone->nearbyControl(sent.record, false)), sent).outcome,
              Receipt::Outcome::accepted);
}

TEST_F(Nearby, NoReplyAfterThePhonesDeadline)
{
    // The phone's pin is older than the computer's: it lapses first.
    await(phone->refreshNearby());
    const CompanionDate deadline = phone->nearbyAdvertisement()->expiresAt;
    clock->advance(100s);
    connect();
    clock->advanceTo(deadline);
    ASSERT_TRUE(phone->hasCurrentNearbyPin()) << "the computer's pin still holds";
    EXPECT_THROW(result(phone->nearbyControl(message().record, false)), Error);
    EXPECT_EQ(messages, 0);
}

TEST_F(Nearby, NoReplyToARecordOfAnotherDevice)
{
    const auto otherStore = std::make_shared<InMemoryCredentialStore>();
    Relay otherRelay = phoneConnection();
    const auto other = makePhone(otherStore, otherRelay);
    host->offer();
    await(other->request(*host->code(), "Tablet"));
    await(host->refresh());
    await(host->approve(kAllScopes));
    await(other->refresh());
    connect();
    EXPECT_THROW(result(phone->nearbyControl(other->prepareMessage("task-1", "run-1", 3, "Not mine").record, false)),
                 Error);
    EXPECT_EQ(messages, 0);
}

TEST_F(Nearby, AStaleComputerPinIsRefusedAtTheHandshake)
{
    connect();
    // The computer's identity moved on: the newest pin the phone reads no
    // longer names the listener's certificate.
    clock->advance(1s);
    await(
        computer.cloud->sendControl(storedHost().advertiseNearbyPin(json::Bytes(32, 0x42), deviceID(), clock->now())));
    await(phone->refreshNearby());
    ASSERT_EQ(phone->nearbyHostPin()->pin, json::Bytes(32, 0x42));
    EXPECT_THROW(result(phone->nearbyControl(message().record, false)), Error);
    EXPECT_EQ(messages, 0) << "nothing was sent";
}

TEST_F(Nearby, StoppingCancelsTheExchangeInFlight)
{
    connect();
    held = true;
    const auto exchange =
        start([](CompanionDevicePairingSession &phone, CompanionControlRecord record) -> QCoro::Task<> {
            co_await phone.nearbyControl(std::move(record), true);
        }(*phone, message().record));
    ASSERT_TRUE(waitUntil([&] { return messages == 1; })) << "the computer holds the command";
    EXPECT_EQ(phone->nearbyRequests(), 1u);
    phone->stopNearby();
    ASSERT_TRUE(waitUntil([&] { return exchange->done; }));
    EXPECT_TRUE(exchange->error);
    EXPECT_EQ(phone->nearbyRequests(), 0u);
    EXPECT_FALSE(phone->hasCurrentNearbyPin());
}

TEST_F(Nearby, StoppingDuringAPublicationLeavesTheListenerStopped)
{
    connect();
    computerDatabase->hold(Call::query);
    const auto publishing = start(publish());
    ASSERT_TRUE(waitUntil([&] { return computerDatabase->waiting(Call::query) == 1; }));
    EXPECT_TRUE(host->publishingNearby());
    host->stopNearby();
    computerDatabase->release(Call::query);
    ASSERT_TRUE(waitUntil([&] { return publishing->done; }));
    EXPECT_FALSE(publishing->error);
    EXPECT_FALSE(host->publishingNearby());
    EXPECT_EQ(host->nearbyListener().port(), 0u);
}

namespace {

struct Limit
{
    const char *name;
    bool waitingForOutput;
    std::chrono::milliseconds limit;
};

const Limit kLimits[] = {{"plain", false, 4s}, {"waitingForOutput", true, 12s}};

class ExchangeLimit : public Nearby, public ::testing::WithParamInterface<Limit>
{
};

} // namespace

TEST_P(ExchangeLimit, EndsAnExchangeTheComputerDoesNotAnswer)
{
    connect();
    held = true;
    const auto exchange =
        start([](CompanionDevicePairingSession &phone, CompanionControlRecord record, bool waiting) -> QCoro::Task<> {
            co_await phone.nearbyControl(std::move(record), waiting);
        }(*phone, message().record, GetParam().waitingForOutput));
    ASSERT_TRUE(waitUntil([&] { return messages == 1; }));
    clock->advance(GetParam().limit - 1ms);
    drainEvents();
    EXPECT_FALSE(exchange->done);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return exchange->done; }));
    EXPECT_TRUE(exchange->error);
    EXPECT_EQ(phone->nearbyRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, ExchangeLimit, ::testing::ValuesIn(kLimits),
                         [](const auto &info) { return std::string(info.param.name); });
