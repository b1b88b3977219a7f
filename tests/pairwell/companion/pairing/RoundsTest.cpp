// The computer's question, thread-read and council rounds, and the work each
// round takes per device, all against a paired phone on one relay.

#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"

#include <algorithm>

using namespace pairingtest;
using namespace std::chrono_literals;

namespace {

using Receipt = CompanionPairedMessageReceipt;

CompanionTaskThreadPage pageFor(const CompanionAuthenticatedThreadRequest &request, std::size_t messages = 1)
{
    CompanionTaskThreadPage page{.status = CompanionTaskThreadPage::Status::available,
                                 .taskID = request.command.taskID,
                                 .runID = request.command.runID,
                                 .messages = {},
                                 .before = std::nullopt,
                                 .cursor = std::nullopt};
    for (std::size_t i = 0; i < messages; ++i)
        page.messages.push_back(
            {.id = "m" + std::to_string(i), .author = "Agent", .text = "Done.", .createdAt = "now", .user = false});
    return page;
}

CompanionCouncilReply replyFor(const CompanionAuthenticatedCouncilRequest &request)
{
    return {.taskID = request.command.taskID,
            .runID = request.command.runID,
            .action = request.intent.action,
            .error = std::nullopt,
            .seats = std::nullopt,
            .files = std::nullopt,
            .review = std::nullopt,
            .run = std::nullopt,
            .advice = std::nullopt};
}

std::set<Uuid> idsOf(const std::vector<CompanionControlRecord> &records)
{
    std::set<Uuid> ids;
    for (const auto &record : records)
        ids.insert(record.id);
    return ids;
}

class Rounds : public PairingFixture
{
protected:
    Rounds() { pair(); }

    std::vector<json::Bytes> questionDigests()
    {
        std::vector<json::Bytes> digests;
        for (const CompanionPairedQuestion &q : await(phone->questions()))
            digests.push_back(q.requestDigest);
        return digests;
    }

    // Pages for every read, counting the calls.
    CompanionHostPairingSession::ThreadHandler pages()
    {
        return [this](CompanionAuthenticatedThreadRequest request) -> QCoro::Task<CompanionTaskThreadPage> {
            ++calls;
            co_return pageFor(request);
        };
    }

    CompanionHostPairingSession::CouncilHandler councilReplies()
    {
        return [this](CompanionAuthenticatedCouncilRequest request) -> QCoro::Task<CompanionCouncilReply> {
            ++calls;
            co_return replyFor(request);
        };
    }

    CompanionPairedCouncilRequest councilRequest() { return phone->prepareCouncilRequest("task-1", "latest", 3, {}); }

    int calls = 0;
};

} // namespace

TEST_F(Rounds, AQuestionKeepsItsRecordUntilNinetySecondsAreLeft)
{
    await(host->publishQuestions({question(1)}));
    const auto first = listed(CompanionControlKind::attention);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(questionDigests(), std::vector<json::Bytes>{json::Bytes(32, 1)});

    clock->advanceTo(first.front().expiresAt.addingSeconds(-100));
    await(host->publishQuestions({question(1)}));
    EXPECT_EQ(listed(CompanionControlKind::attention), first) << "100 s left: kept, nothing sent";

    clock->advanceTo(first.front().expiresAt.addingSeconds(-90));
    await(host->publishQuestions({question(1)}));
    const auto renewed = listed(CompanionControlKind::attention);
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_NE(renewed.front().id, first.front().id) << "90 s left: sealed anew, the old one retired";

    await(host->publishQuestions({question(1, 4)}));
    const auto revised = listed(CompanionControlKind::attention);
    ASSERT_EQ(revised.size(), 1u);
    EXPECT_NE(revised.front().id, renewed.front().id) << "a new task revision is a new question";

    await(host->publishQuestions({}));
    EXPECT_TRUE(listed(CompanionControlKind::attention).empty()) << "no longer open: withdrawn";
    EXPECT_FALSE(host->syncing());
}

TEST_F(Rounds, EachDeviceGetsTheFirstEightItMayAnswer)
{
    std::vector<CompanionPairedQuestion> open;
    for (std::uint8_t i = 1; i <= 10; ++i)
        open.push_back(question(i));
    await(host->publishQuestions(open));
    std::vector<json::Bytes> expected;
    for (std::uint8_t i = 8; i >= 1; --i)
        expected.push_back(json::Bytes(32, i));
    std::vector<json::Bytes> digests = questionDigests();
    std::ranges::sort(digests, std::greater{});
    EXPECT_EQ(digests, expected);

    std::ranges::reverse(open);
    await(host->publishQuestions(open));
    digests = questionDigests();
    std::ranges::sort(digests);
    expected.clear();
    for (std::uint8_t i = 3; i <= 10; ++i)
        expected.push_back(json::Bytes(32, i));
    EXPECT_EQ(digests, expected) << "the two no longer chosen are retired";
}

TEST_F(Rounds, AGrantReceivesOnlyTheQuestionsOfItsScopes)
{
    host->revoke(deviceID());
    await(host->refresh());
    await(phone->refresh());
    pair({Scope::answer});
    const Uuid answering = deviceID();
    const auto approverStore = std::make_shared<InMemoryCredentialStore>();
    Relay approverRelay = phoneConnection();
    const auto approver = makePhone(approverStore, approverRelay);
    host->offer();
    await(approver->request(*host->code(), "Tablet"));
    await(host->refresh());
    await(host->approve({Scope::approve}));
    await(approver->refresh());
    const Uuid approving = approver->grant()->deviceID;
    const auto withNeither = std::make_shared<InMemoryCredentialStore>();
    Relay neitherRelay = phoneConnection();
    const auto neither = makePhone(withNeither, neitherRelay);
    host->offer();
    await(neither->request(*host->code(), "Watch"));
    await(host->refresh());
    await(host->approve({Scope::message}));
    await(neither->refresh());
    const Uuid messaging = neither->grant()->deviceID;
    // A record of an earlier round that a scope-less device keeps.
    const CompanionControlRecord earlier =
        CompanionHostRunActions::sealQuestion(storedHost(), question(9), answering, clock->now());
    CompanionControlRecord foreign = earlier;
    foreign.deviceID = messaging;
    await(computer.cloud->sendControl(foreign));

    await(host->publishQuestions({question(1), permission(2)}));
    const auto attention = [&](const Uuid &device) {
        return await(computer.cloud->listControls(workspace, CompanionControlKind::attention, device));
    };
    EXPECT_EQ(await(phone->questions()).size(), 1u);
    EXPECT_FALSE(await(phone->questions()).front().permission);
    ASSERT_EQ(await(approver->questions()).size(), 1u);
    EXPECT_TRUE(await(approver->questions()).front().permission);
    EXPECT_EQ(attention(messaging), std::vector{foreign}) << "a device that may answer nothing is not touched";
    EXPECT_TRUE(await(neither->questions()).empty());
    EXPECT_EQ(attention(answering).size(), 1u);
    EXPECT_EQ(attention(approving).size(), 1u);
}

// A question outside its bounds (thirteen choices) or one that fits them but
// not the sealed frame cannot reach the phone: it is passed over, and the
// questions after it, the stale records and the next device still get their
// round.
TEST_F(Rounds, AQuestionThatCannotBeSealedIsPassedOver)
{
    await(host->publishQuestions({question(1)}));
    ASSERT_EQ(listed(CompanionControlKind::attention).size(), 1u);

    CompanionPairedQuestion tooManyChoices = question(2);
    for (int i = 0; i < 12; ++i)
        tooManyChoices.questions.front().choices.push_back(
            {.id = "c" + std::to_string(i), .title = "Choice", .detail = ""});
    CompanionPairedQuestion overflowing = question(3);
    overflowing.questions.clear();
    for (int q = 0; q < 8; ++q) {
        CompanionPairedQuestion::Question big{
            .id = "q" + std::to_string(q), .text = std::string(4800, 'x'), .multiple = true, .choices = {}};
        for (int c = 0; c < 12; ++c)
            big.choices.push_back({.id = "c" + std::to_string(c), .title = std::string(150, 't'), .detail = ""});
        overflowing.questions.push_back(std::move(big));
    }
    ASSERT_NO_THROW(overflowing.validate()) << "within every bound of its own";
    await(host->publishQuestions({tooManyChoices, overflowing, question(4)}));
    EXPECT_EQ(questionDigests(), std::vector<json::Bytes>{json::Bytes(32, 4)})
        << "the one after them sent, the stale one retired";
    EXPECT_FALSE(host->syncing());
}

TEST_F(Rounds, ThreadReadsAreAnsweredAndOtherCommandsLeftAlone)
{
    const CompanionTaskThreadRequest read = phone->prepareThreadRequest("task-1", "run-1", 3, "cursor");
    const CompanionTaskThreadRequest watch = phone->watchThread("task-1", "run-1", 3, std::nullopt);
    const CompanionPairedMessage message = phone->prepareMessage("task-1", "run-1", 3, "Hi");
    const CompanionPairedCouncilRequest council = councilRequest();
    for (const auto &record : {read.record, watch.record, message.record, council.record})
        send(record);
    std::optional<std::string> before;
    await(host->receiveThreadRequests(
        [&](CompanionAuthenticatedThreadRequest request) -> QCoro::Task<CompanionTaskThreadPage> {
            ++calls;
            before = request.before;
            co_return pageFor(request, 2);
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(before, "cursor");
    EXPECT_EQ(idsOf(listed(CompanionControlKind::command)),
              (std::set{watch.record.id, message.record.id, council.record.id}));
    const auto replies = listed(CompanionControlKind::threadPage);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(phone->readThreadPage(replies.front(), read).messages.size(), 2u);
}

TEST_F(Rounds, APageThatCannotBeSealedIsSkipped)
{
    const CompanionTaskThreadRequest first = phone->prepareThreadRequest("task-1", "run-1", 3, std::nullopt);
    clock->advance(1s);
    const CompanionTaskThreadRequest second = phone->prepareThreadRequest("task-1", "run-1", 3, std::nullopt);
    send(first.record);
    send(second.record);
    await(host->receiveThreadRequests(
        [&](CompanionAuthenticatedThreadRequest request) -> QCoro::Task<CompanionTaskThreadPage> {
            ++calls;
            // Twenty-five messages: one over a page's bound.
            co_return pageFor(request, request.command.id == first.record.id ? 25 : 1);
        }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(idsOf(listed(CompanionControlKind::command)), std::set{first.record.id}) << "offered again later";
    EXPECT_EQ(idsOf(listed(CompanionControlKind::threadPage)), std::set{second.record.id});
}

TEST_F(Rounds, AVerifiedCouncilReplyRetiresItsRequestWithoutTheHandler)
{
    const CompanionPairedCouncilRequest request = councilRequest();
    send(request.record);
    computerDatabase->failNext(Call::remove, RelayError::networkFailure);
    EXPECT_TRUE(caught<RelayError>(host->receiveCouncilRequests(councilReplies())));
    await(host->receiveCouncilRequests(councilReplies()));
    EXPECT_EQ(calls, 1) << "the listed reply proves the action was carried out";
    EXPECT_TRUE(listed(CompanionControlKind::command).empty());
    const auto replies = listed(CompanionControlKind::councilReply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(phone->readCouncilReply(replies.front(), request).action, CompanionCouncilCommand::Action::options);
}

// A reply the request's own check refuses would otherwise end the round
// before anything is sent, so the action (a start, a cancel, a retry) would
// run again every round while the request lives, holding back every later
// council request. It is answered once, with the failure the phone shows.
TEST_F(Rounds, AnInvalidCouncilReplyIsAnsweredOnceAsAFailure)
{
    const CompanionPairedCouncilRequest wrong = councilRequest();
    clock->advance(1s);
    const CompanionPairedCouncilRequest later = councilRequest();
    send(wrong.record);
    send(later.record);
    const CompanionHostPairingSession::CouncilHandler handler =
        [&](CompanionAuthenticatedCouncilRequest request) -> QCoro::Task<CompanionCouncilReply> {
        ++calls;
        CompanionCouncilReply reply = replyFor(request);
        if (request.command.id == wrong.record.id)
            reply.action = CompanionCouncilCommand::Action::status;
        co_return reply;
    };
    await(host->receiveCouncilRequests(handler));
    await(host->receiveCouncilRequests(handler));
    EXPECT_EQ(calls, 2) << "each action carried out once";
    EXPECT_TRUE(listed(CompanionControlKind::command).empty());
    const auto replies = listed(CompanionControlKind::councilReply);
    ASSERT_EQ(replies.size(), 2u);
    const CompanionCouncilReply failed = phone->readCouncilReply(*pairing::withId(replies, wrong.record.id), wrong);
    EXPECT_EQ(failed.action, CompanionCouncilCommand::Action::options);
    EXPECT_EQ(failed.error, "The task changed. Refresh Agent Council to continue.");
    EXPECT_FALSE(phone->readCouncilReply(*pairing::withId(replies, later.record.id), later).error);
}

TEST_F(Rounds, ADeviceRevokedDuringACouncilActionEndsTheRound)
{
    send(councilRequest().record);
    const Uuid device = deviceID();
    EXPECT_EQ(failureCode<CompanionAuthorizationError>(host->receiveCouncilRequests(
                  [&](CompanionAuthenticatedCouncilRequest request) -> QCoro::Task<CompanionCouncilReply> {
                      host->revoke(device);
                      co_return replyFor(request);
                  })),
              AuthCode::revokedDevice);
    EXPECT_TRUE(listed(CompanionControlKind::councilReply).empty());
    EXPECT_FALSE(host->syncing());
}

namespace {

// How much of each round's work one device gets: a round takes at most its
// cap, the rest waits for the next round.
enum class Round { commands, questions, threadReads, council };

struct Cap
{
    const char *name;
    Round round;
    int cap;
    int offered;
    int firstRound;
    int secondRound;
};

const Cap kCaps[] = {
    {"commands", Round::commands, CompanionHostPairingSession::kCommandsPerRound, 13, 12, 1},
    // Questions stay open: the second round keeps the eight records it sent.
    {"questions", Round::questions, CompanionHostPairingSession::kQuestionsPerRound, 10, 8, 0},
    {"threadReads", Round::threadReads, CompanionHostPairingSession::kThreadReadsPerRound, 8, 6, 2},
    {"council", Round::council, CompanionHostPairingSession::kCouncilRequestsPerRound, 7, 6, 1},
};

class RoundCap : public Rounds, public ::testing::WithParamInterface<Cap>
{
protected:
    void offer(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock->advance(1ms);
            switch (GetParam().round) {
            case Round::commands:
                send(phone->prepareMessage("task-1", "run-1", 3, "Message " + std::to_string(i)).record);
                break;
            case Round::questions:
                open.push_back(question(static_cast<std::uint8_t>(i + 1)));
                break;
            case Round::threadReads:
                send(phone->prepareThreadRequest("task-1", "run-1", 3, std::nullopt).record);
                break;
            case Round::council:
                send(councilRequest().record);
                break;
            }
        }
    }

    // The work one round did: handler calls, or question records sent.
    int run()
    {
        const int before = calls;
        switch (GetParam().round) {
        case Round::commands:
            await(host->receiveMessages({}, {},
                                        [this](CompanionAuthenticatedMessage m) -> QCoro::Task<std::optional<Receipt>> {
                                            ++calls;
                                            co_return Receipt::answering(m, Receipt::Outcome::accepted, 4);
                                        }));
            break;
        case Round::questions: {
            const std::set<Uuid> earlier = idsOf(listed(CompanionControlKind::attention));
            await(host->publishQuestions(open));
            for (const Uuid &id : idsOf(listed(CompanionControlKind::attention)))
                calls += earlier.contains(id) ? 0 : 1;
            break;
        }
        case Round::threadReads:
            await(host->receiveThreadRequests(pages()));
            break;
        case Round::council:
            await(host->receiveCouncilRequests(councilReplies()));
            break;
        }
        return calls - before;
    }

    std::vector<CompanionPairedQuestion> open;
};

} // namespace

TEST_P(RoundCap, TakesAtMostItsCapPerDeviceAndRound)
{
    const Cap &cap = GetParam();
    ASSERT_EQ(cap.firstRound, std::min(cap.cap, cap.offered));
    offer(cap.offered);
    EXPECT_EQ(run(), cap.firstRound);
    EXPECT_EQ(run(), cap.secondRound);
    EXPECT_FALSE(host->syncing());
}

INSTANTIATE_TEST_SUITE_P(Rounds, RoundCap, ::testing::ValuesIn(kCaps),
                         [](const auto &info) { return std::string(info.param.name); });
