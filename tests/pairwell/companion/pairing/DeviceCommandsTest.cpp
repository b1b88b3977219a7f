// The phone's command surface through its session: what each prepared
// command lives and needs, the computer's replies as the phone reads them,
// and the questions forwarded to it.

#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"
#include "tests/pairwell/companion/runactions/RunActionsTestSupport.h"
#include "tests/support/PinnedText.h"

#include <qcoro/qcorotimer.h>

using namespace pairingtest;
using namespace std::chrono_literals;
using runactionstest::failureOf;

namespace {

using Receipt = CompanionPairedMessageReceipt;

struct Lifetime
{
    const char *name;
    Scope scope;
    double seconds;
    std::function<CompanionControlRecord(CompanionDevicePairingSession &)> prepare;
};

const Lifetime kLifetimes[] = {
    {"message", Scope::message, 86400,
     [](auto &phone) { return phone.prepareMessage("task-1", "run-1", 3, "Go on").record; }},
    {"stop", Scope::stop, 240, [](auto &phone) { return phone.prepareStop("task-1", "run-1", 3).record; }},
    {"answer", Scope::answer, 3600,
     [](auto &phone) {
         return phone.prepareAnswer(question(1), {{"q", {"a"}}}, std::nullopt).record;
     }},
    {"permissionDecision", Scope::approve, 300,
     [](auto &phone) { return phone.prepareAnswer(permission(2), {}, true).record; }},
    {"threadRequest", Scope::readThread, 300,
     [](auto &phone) { return phone.prepareThreadRequest("task-1", "run-1", 3, std::nullopt).record; }},
    {"threadWatch", Scope::readThread, 300,
     [](auto &phone) { return phone.watchThread("task-1", "run-1", 3, std::nullopt).record; }},
    {"councilRequest", Scope::council, 300,
     [](auto &phone) { return phone.prepareCouncilRequest("task-1", "latest", 3, {}).record; }},
};

class PreparedCommand : public PairingFixture, public ::testing::WithParamInterface<Lifetime>
{
};

} // namespace

// Made at the session's current time, living as long as its kind; refused
// under a grant without its scope and once the pairing is forgotten.
TEST_P(PreparedCommand, LivesAsLongAsItsKindUnderItsScope)
{
    const Lifetime &row = GetParam();
    pair();
    clock->advance(1234ms);
    const CompanionControlRecord record = row.prepare(*phone);
    EXPECT_EQ(record.kind, CompanionControlKind::command);
    EXPECT_EQ(record.createdAt, clock->now());
    EXPECT_EQ(record.expiresAt, clock->now().addingSeconds(row.seconds));
    EXPECT_EQ(record.deviceID, deviceID());

    std::set<Scope> without = kAllScopes;
    without.erase(row.scope);
    pair(without);
    EXPECT_EQ(failureOf([&] { row.prepare(*phone); }), "scopeDenied");
    phone->forgetPairing();
    EXPECT_EQ(failureOf([&] { row.prepare(*phone); }), "untrustedDevice");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PreparedCommand, ::testing::ValuesIn(kLifetimes),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

class Replies : public PairingFixture
{
protected:
    Replies() { pair(); }

    // A phone session over the same pairing as the computer's first version
    // kept it: without the computer's public key.
    std::unique_ptr<CompanionDevicePairingSession> phoneWithoutHostKey()
    {
        const auto store = std::make_shared<InMemoryCredentialStore>();
        CompanionCredentialVault(CompanionCredentialVault::Role::device, workspace, account, store)
            .save(CompanionDevicePairingSaved{.pending = std::nullopt,
                                              .paired = runactionstest::withoutHostKey(*phone->saved().paired),
                                              .declinedAt = std::nullopt,
                                              .revokedAt = std::nullopt});
        return makePhone(store, phoneRelay);
    }

    // The reply of kind `kind` to `request`, as the computer's round left it.
    CompanionControlRecord replyTo(const CompanionControlRecord &request, CompanionControlKind kind)
    {
        const auto replies = listed(kind);
        const auto found = pairing::withId(replies, request.id);
        return found ? *found : CompanionControlRecord{};
    }
};

} // namespace

// The readers of the computer's replies, each refusal by what it names.
TEST_F(Replies, ReadOnlyTheReplyToTheCommandKept)
{
    const CompanionPairedMessage message = phone->prepareMessage("task-1", "run-1", 3, "Go on");
    const CompanionPairedMessage other = phone->prepareMessage("task-1", "run-1", 3, "Another");
    const CompanionTaskThreadRequest read = phone->prepareThreadRequest("task-1", "run-1", 3, std::nullopt);
    const CompanionPairedCouncilRequest council = phone->prepareCouncilRequest("task-1", "latest", 3, {});
    for (const auto &record : {message.record, read.record, council.record})
        send(record);
    await(host->receiveMessages({}, {}, [](CompanionAuthenticatedMessage m) -> QCoro::Task<std::optional<Receipt>> {
        co_return Receipt::answering(m, Receipt::Outcome::accepted, 4);
    }));
    await(
        host->receiveThreadRequests([](CompanionAuthenticatedThreadRequest r) -> QCoro::Task<CompanionTaskThreadPage> {
            co_return CompanionTaskThreadPage::changed(r.command.taskID, r.command.runID);
        }));
    await(
        host->receiveCouncilRequests([](CompanionAuthenticatedCouncilRequest r) -> QCoro::Task<CompanionCouncilReply> {
            co_return CompanionCouncilReply::failed(r.command, r.intent.action, "Council is off.");
        }));
    const CompanionControlRecord receipt = replyTo(message.record, CompanionControlKind::receipt);
    const CompanionControlRecord page = replyTo(read.record, CompanionControlKind::threadPage);
    const CompanionControlRecord reply = replyTo(council.record, CompanionControlKind::councilReply);
    const auto changed = [](CompanionControlRecord record, auto change) {
        change(record);
        return record;
    };
    const auto otherFingerprint = [](auto prepared) {
        prepared.fingerprint[0] ^= 1;
        return prepared;
    };
    const auto noKey = phoneWithoutHostKey();

    const struct
    {
        const char *why;
        std::function<void()> call;
        std::string failure;
    } cases[] = {
        {"the receipt as sent", [&] { phone->readMessageReceipt(receipt, message); }, ""},
        {"the page as sent", [&] { phone->readThreadPage(page, read); }, ""},
        {"the council reply as sent", [&] { phone->readCouncilReply(reply, council); }, ""},
        {"a receipt of another kind",
         [&] {
             phone->readMessageReceipt(changed(receipt, [](auto &r) { r.kind = CompanionControlKind::councilReply; }),
                                       message);
         },
         "invalidPayload"},
        {"a receipt read for another command", [&] { phone->readMessageReceipt(receipt, other); }, "invalidPayload"},
        {"a receipt of another fingerprint", [&] { phone->readMessageReceipt(receipt, otherFingerprint(message)); },
         "invalidPayload"},
        {"a receipt of another workspace",
         [&] {
             phone->readMessageReceipt(changed(receipt, [](auto &r) { r.workspaceID = Uuid::generate(); }), message);
         },
         "invalidPayload"},
        {"a receipt of another device",
         [&] { phone->readMessageReceipt(changed(receipt, [](auto &r) { r.deviceID = Uuid::generate(); }), message); },
         "invalidPayload"},
        // The page and the reply sign the fingerprint they answer: another
        // one breaks the signature before anything else is compared.
        {"a page of another fingerprint", [&] { phone->readThreadPage(page, otherFingerprint(read)); },
         "invalidSignature"},
        {"a council reply of another fingerprint", [&] { phone->readCouncilReply(reply, otherFingerprint(council)); },
         "invalidSignature"},
        {"no host key: a receipt", [&] { noKey->readMessageReceipt(receipt, message); }, "invalidPayload"},
        {"no host key: a page", [&] { noKey->readThreadPage(page, read); }, "scopeDenied"},
        {"no host key: a council reply", [&] { noKey->readCouncilReply(reply, council); }, "scopeDenied"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure) << c.why;

    phone->forgetPairing();
    EXPECT_EQ(failureOf([&] { phone->readMessageReceipt(receipt, message); }), "untrustedDevice")
        << "a reply that read well before";
}

namespace {

// The phone's relay, with the listing of question records held on request:
// the pairing can change while `questions` waits on it, and nothing else.
class HeldQuestions final : public CompanionControlTransport
{
public:
    explicit HeldQuestions(std::shared_ptr<CompanionControlTransport> inner) : m_inner(std::move(inner)) {}
    bool held = false;
    int waiting = 0;

    QCoro::Task<std::string> accountKey() override { return m_inner->accountKey(); }
    QCoro::Task<> prepare(std::string account) override { return m_inner->prepare(std::move(account)); }
    QCoro::Task<> publish(PhoneSnapshot snapshot) override { return m_inner->publish(std::move(snapshot)); }
    QCoro::Task<CompanionSnapshotUpdate> snapshot(std::optional<PhoneSnapshot> held) override
    {
        return m_inner->snapshot(std::move(held));
    }
    QCoro::Task<CompanionPendingRequests> pendingRequests(Uuid workspaceID) override
    {
        return m_inner->pendingRequests(workspaceID);
    }
    QCoro::Task<std::optional<PhoneReceipt>> submit(PhoneRequest request) override
    {
        return m_inner->submit(std::move(request));
    }
    QCoro::Task<> acknowledge(PhoneReceipt receipt) override { return m_inner->acknowledge(std::move(receipt)); }
    QCoro::Task<> retire(Uuid requestID) override { return m_inner->retire(requestID); }
    QCoro::Task<> putFile(TaskFile file, json::Bytes data, Uuid workspaceID) override
    {
        return m_inner->putFile(std::move(file), std::move(data), workspaceID);
    }
    QCoro::Task<json::Bytes> getFile(TaskFile file, Uuid workspaceID) override
    {
        return m_inner->getFile(std::move(file), workspaceID);
    }
    QCoro::Task<> sendControl(CompanionControlRecord record) override
    {
        return m_inner->sendControl(std::move(record));
    }
    QCoro::Task<std::vector<CompanionControlRecord>> listControls(Uuid workspaceID, CompanionControlKind kind,
                                                                  std::optional<Uuid> deviceID) override
    {
        while (held && kind == CompanionControlKind::attention) {
            ++waiting;
            co_await QCoro::sleepFor(1ms);
            --waiting;
        }
        co_return co_await m_inner->listControls(workspaceID, kind, deviceID);
    }
    QCoro::Task<> retireControl(CompanionControlRecord record) override
    {
        return m_inner->retireControl(std::move(record));
    }

private:
    std::shared_ptr<CompanionControlTransport> m_inner;
};

using Questions = PairingFixture;

} // namespace

TEST_F(Questions, NewestPerAgentRequestAndOnlyUnderTheGrantThatAsked)
{
    pair();
    await(host->publishQuestions({question(1), question(2)}));
    clock->advance(1s);
    // The same agent request at a later revision, and a record newer still
    // that opens as nothing.
    await(computer.cloud->sendControl(
        CompanionHostRunActions::sealQuestion(storedHost(), question(1, 4), deviceID(), clock->now())));
    clock->advance(1s);
    await(computer.cloud->sendControl({.id = Uuid::generate(),
                                       .workspaceID = workspace,
                                       .deviceID = deviceID(),
                                       .kind = CompanionControlKind::attention,
                                       .createdAt = clock->now(),
                                       .expiresAt = clock->now().addingSeconds(600),
                                       .body = {'{', '}'}}));
    const std::vector<CompanionPairedQuestion> found = await(phone->questions());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].requestDigest, json::Bytes(32, 1));
    EXPECT_EQ(found[0].taskRevision, 4) << "the newer record of the two stands";
    EXPECT_EQ(found[1].requestDigest, json::Bytes(32, 2));

    // Paired again while the listing waits: what it finds answers an
    // earlier grant.
    const auto relay = std::make_shared<HeldQuestions>(phoneRelay.cloud);
    CompanionDevicePairingSession held(
        relay, CompanionCredentialVault(CompanionCredentialVault::Role::device, workspace, account, phoneStore),
        workspace, account, {.clock = clock, .resolver = nullptr});
    relay->held = true;
    std::optional<std::vector<CompanionPairedQuestion>> during;
    const auto asking = start([](CompanionDevicePairingSession &session, auto &out) -> QCoro::Task<> {
        out = co_await session.questions();
    }(held, during));
    ASSERT_TRUE(waitUntil([&] { return relay->waiting == 1; }));
    host->offer();
    await(held.request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    await(host->approve(kAllScopes));
    await(held.refresh());
    ASSERT_EQ(held.grant()->generation, 2);
    relay->held = false;
    ASSERT_TRUE(waitUntil([&] { return asking->done(); }));
    EXPECT_FALSE(asking->error());
    ASSERT_TRUE(during);
    EXPECT_TRUE(during->empty());
}

// The phone's saved pairing state around its stored enrollment: what is not
// there is left out.
TEST(DevicePairingSaved, TextsArePinned)
{
    using quillmere::test::pinned;
    const quillmere::test::PinnedText cases[] = {
        pinned<CompanionDevicePairingSaved>("a declined and revoked pairing",
                                            R"({"declinedAt":800000000.25,"revokedAt":800000001.5})"),
        pinned<CompanionDevicePairingSaved>("no pairing", "{}"),
    };
    quillmere::test::expectPinned(cases);
}
