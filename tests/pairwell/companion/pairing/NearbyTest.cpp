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

// The phone's lookup of the computer's name: the directory's answer, or,
// while `silent`, none at all, as Avahi gives none for a computer that is
// not there until its own timeout.
class Lookups final : public CompanionNearbyResolver
{
public:
    explicit Lookups(CompanionNearbyResolver &network) : m_network(network) {}

    QCoro::Task<CompanionNearbyEndpoint> resolve(std::string name) override
    {
        ++waiting;
        while (silent)
            co_await QCoro::sleepFor(5ms);
        --waiting;
        co_return co_await m_network.resolve(std::move(name));
    }

    bool silent = false;
    int waiting = 0;

private:
    CompanionNearbyResolver &m_network;
};

enum class Kind { message, answer, stop, thread };

// Where an exchange waits: on the computer, which holds the command, or on
// the lookup of its name, which is never answered.
enum class Stall { computer, lookup };

class Nearby : public PairingFixture
{
protected:
    Nearby()
    {
        phone = makePhone(phoneStore, phoneRelay, &lookups);
        pair();
    }
    ~Nearby() override
    {
        // A handler or a lookup still held lets go, so nothing waits past the
        // test.
        held = false;
        lookups.silent = false;
        // The computer's end of a refused exchange ends only once it hears the
        // phone go: one still open when the program ends is a suspended
        // coroutine that LeakSanitizer reports with its TLS state.
        waitUntil([&] {
            return running == 0 && lookups.waiting == 0 && host->nearbyListener().openChannels() == 0;
        });
    }

    template <class Command> auto receipt(Kind kind)
    {
        return [this, kind](Command command) -> QCoro::Task<std::optional<Receipt>> {
            served.push_back(kind);
            if (declining)
                co_return std::nullopt;
            co_return Receipt::answering(command, Receipt::Outcome::accepted, 4);
        };
    }

    // The computer's handlers: each notes its kind in `served`, the message
    // handler waits while `held`, all decline while `declining`, and the
    // kinds in `off` have none.
    QCoro::Task<> publish()
    {
        CompanionHostPairingSession::AnswerHandler answer;
        if (!off.contains(Kind::answer))
            answer = receipt<CompanionAuthenticatedAnswer>(Kind::answer);
        CompanionHostPairingSession::StopHandler stop;
        if (!off.contains(Kind::stop))
            stop = receipt<CompanionAuthenticatedStop>(Kind::stop);
        CompanionHostPairingSession::ThreadHandler openThread;
        if (!off.contains(Kind::thread))
            openThread = [this](CompanionAuthenticatedThreadRequest request) -> QCoro::Task<CompanionTaskThreadPage> {
                served.push_back(Kind::thread);
                co_return CompanionTaskThreadPage::changed(request.command.taskID, request.command.runID);
            };
        return host->publishNearby(
            [this](CompanionAuthenticatedMessage message) -> QCoro::Task<std::optional<Receipt>> {
                ++running;
                served.push_back(Kind::message);
                while (held)
                    co_await QCoro::sleepFor(5ms);
                --running;
                if (declining)
                    co_return std::nullopt;
                co_return Receipt::answering(message, Receipt::Outcome::accepted, 4);
            },
            std::move(answer), std::move(stop), std::move(openThread));
    }

    int messages() const { return static_cast<int>(std::ranges::count(served, Kind::message)); }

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

    // A message carried nearby that waits at `where` until it is let go.
    std::shared_ptr<Started> stalledExchange(Stall where, bool waitingForOutput)
    {
        (where == Stall::computer ? held : lookups.silent) = true;
        auto exchange = start(
            [](CompanionDevicePairingSession &phone, CompanionControlRecord record, bool waiting) -> QCoro::Task<> {
                co_await phone.nearbyControl(std::move(record), waiting);
            }(*phone, message().record, waitingForOutput));
        const bool waits = waitUntil([&] { return where == Stall::computer ? messages() == 1 : lookups.waiting == 1; });
        EXPECT_TRUE(waits) << (where == Stall::computer ? "the computer holds the command" : "the lookup waits");
        return exchange;
    }

    // Lets a silent lookup answer at last.
    void answerLookups()
    {
        lookups.silent = false;
        ASSERT_TRUE(waitUntil([&] { return lookups.waiting == 0; }));
        drainEvents();
    }

    std::vector<CompanionControlRecord> pins() { return listed(CompanionControlKind::nearbyPin); }

    Lookups lookups{directory};
    bool held = false;
    bool declining = false;
    std::set<Kind> off;
    std::vector<Kind> served;
    int running = 0;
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

struct Serving
{
    const char *name;
    Kind kind;
    bool handled;   // a handler given for the kind
    bool declining; // and it returns no receipt
};

const Serving kServings[] = {
    {"message", Kind::message, true, false},
    {"messageDeclined", Kind::message, true, true},
    {"answer", Kind::answer, true, false},
    {"answerDeclined", Kind::answer, true, true},
    {"answerSwitchedOff", Kind::answer, false, false},
    {"stop", Kind::stop, true, false},
    {"stopDeclined", Kind::stop, true, true},
    {"stopSwitchedOff", Kind::stop, false, false},
    {"threadSwitchedOff", Kind::thread, false, false},
};

class NearbyServing : public Nearby, public ::testing::WithParamInterface<Serving>
{
protected:
    // The phone's command of `kind` and the check of the computer's reply.
    std::pair<CompanionControlRecord, std::function<void(const CompanionControlRecord &)>> command(Kind kind)
    {
        switch (kind) {
        case Kind::message: {
            const CompanionPairedMessage sent = message();
            return {sent.record,
                    [this, sent](const auto &reply) { EXPECT_EQ(phone->readMessageReceipt(reply, sent).revision, 4); }};
        }
        case Kind::answer: {
            const CompanionPairedAnswer sent = phone->prepareAnswer(question(1), {{"q", {"a"}}}, std::nullopt);
            return {sent.record,
                    [this, sent](const auto &reply) { EXPECT_EQ(phone->readAnswerReceipt(reply, sent).revision, 4); }};
        }
        case Kind::stop: {
            const CompanionPairedStop sent = phone->prepareStop("task-1", "run-1", 3);
            return {sent.record,
                    [this, sent](const auto &reply) { EXPECT_EQ(phone->readStopReceipt(reply, sent).revision, 4); }};
        }
        case Kind::thread: {
            const CompanionTaskThreadRequest sent = phone->watchThread("task-1", "run-1", 3, std::nullopt);
            return {sent.record, [this, sent](const auto &reply) {
                        EXPECT_EQ(phone->readThreadPage(reply, sent).status, CompanionTaskThreadPage::Status::changed);
                    }};
        }
        }
        return {};
    }
};

} // namespace

// Each kind goes to its own handler alone; one that declines, or none given,
// leaves the phone without a reply.
TEST_P(NearbyServing, RepliesOnlyWhenTheKindsHandlerGivesAReceipt)
{
    const Serving &row = GetParam();
    if (!row.handled)
        off.insert(row.kind);
    declining = row.declining;
    connect();
    const auto [record, read] = command(row.kind);
    if (row.handled && !row.declining)
        read(result(phone->nearbyControl(record, false)));
    else
        EXPECT_THROW(result(phone->nearbyControl(record, false)), Error);
    EXPECT_EQ(served, row.handled ? std::vector{row.kind} : std::vector<Kind>{});
}

INSTANTIATE_TEST_SUITE_P(Kinds, NearbyServing, ::testing::ValuesIn(kServings),
                         [](const auto &info) { return std::string(info.param.name); });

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
    EXPECT_EQ(messages(), 0);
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
    EXPECT_EQ(messages(), 0);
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
    EXPECT_EQ(messages(), 0) << "nothing was sent";
}

namespace {

struct Stop
{
    const char *name;
    Stall where;
};

const Stop kStops[] = {{"atTheComputer", Stall::computer}, {"inTheLookup", Stall::lookup}};

class StopDuringExchange : public Nearby, public ::testing::WithParamInterface<Stop>
{
};

} // namespace

TEST_P(StopDuringExchange, CancelsItAtOnce)
{
    connect();
    const auto exchange = stalledExchange(GetParam().where, true);
    EXPECT_EQ(phone->nearbyRequests(), 1u);
    phone->stopNearby();
    ASSERT_TRUE(waitUntil([&] { return exchange->done(); })) << "without the clock moving or the lookup answering";
    EXPECT_TRUE(exchange->error());
    EXPECT_EQ(phone->nearbyRequests(), 0u);
    EXPECT_FALSE(phone->hasCurrentNearbyPin());

    answerLookups();
    EXPECT_EQ(messages(), GetParam().where == Stall::computer ? 1 : 0) << "a lookup answered late carries nothing";
}

INSTANTIATE_TEST_SUITE_P(Stalls, StopDuringExchange, ::testing::ValuesIn(kStops),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Nearby, StoppingDuringAPublicationLeavesTheListenerStopped)
{
    connect();
    computerDatabase->hold(Call::query);
    const auto publishing = start(publish());
    ASSERT_TRUE(waitUntil([&] { return computerDatabase->waiting(Call::query) == 1; }));
    EXPECT_TRUE(host->publishingNearby());
    host->stopNearby();
    computerDatabase->release(Call::query);
    ASSERT_TRUE(waitUntil([&] { return publishing->done(); }));
    EXPECT_FALSE(publishing->error());
    EXPECT_FALSE(host->publishingNearby());
    EXPECT_EQ(host->nearbyListener().port(), 0u);
}

namespace {

struct Limit
{
    const char *name;
    Stall where;
    bool waitingForOutput;
    std::chrono::milliseconds limit;
};

const Limit kLimits[] = {
    {"plainAtTheComputer", Stall::computer, false, 4s},
    {"waitingForOutputAtTheComputer", Stall::computer, true, 12s},
    {"plainInTheLookup", Stall::lookup, false, 4s},
    {"waitingForOutputInTheLookup", Stall::lookup, true, 12s},
};

class ExchangeLimit : public Nearby, public ::testing::WithParamInterface<Limit>
{
};

} // namespace

TEST_P(ExchangeLimit, EndsAnExchangeThatGetsNoAnswer)
{
    const Limit &row = GetParam();
    connect();
    const auto exchange = stalledExchange(row.where, row.waitingForOutput);
    clock->advance(row.limit - 1ms);
    drainEvents();
    EXPECT_FALSE(exchange->done());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return exchange->done(); }));
    EXPECT_TRUE(exchange->error());
    EXPECT_EQ(phone->nearbyRequests(), 0u);
    answerLookups();
    EXPECT_EQ(messages(), row.where == Stall::computer ? 1 : 0) << "a lookup answered late carries nothing";
}

INSTANTIATE_TEST_SUITE_P(Limits, ExchangeLimit, ::testing::ValuesIn(kLimits),
                         [](const auto &info) { return std::string(info.param.name); });
