// Both ends in one process, paired by the enrollment code: each kind of run
// action prepared by the phone, authenticated by the computer, answered by a
// stub in the workspace service's place, sealed and read back, every record
// crossing as JSON.
#include "RunActionsTestSupport.h"
#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"

namespace runactionstest {
namespace Host = CompanionHostRunActions;
namespace Phone = CompanionDeviceRunActions;
using Outcome = CompanionPairedMessageReceipt::Outcome;
using Action = CompanionCouncilCommand::Action;
using Kind = CompanionControlKind;

namespace {

struct RunActionExchange : ::testing::Test
{
    PairedEnds ends = PairedEnds::pair();
    const CompanionHostEnrollment &host = ends.host;
    const CompanionPairedDevice &phone = ends.device;
    CompanionDate now = kNow;

    // A reply record for the command: its id, the device, the kind and the
    // lifetime the computer gives it.
    void expectReply(const CompanionControlRecord &reply, const CompanionControlRecord &command, Kind kind,
                     double lifetime) const
    {
        EXPECT_EQ(reply.id, command.id);
        EXPECT_EQ(reply.kind, kind);
        EXPECT_EQ((std::pair{reply.workspaceID, reply.deviceID}), (std::pair{kWorkspace, kDevice}));
        EXPECT_EQ(reply.createdAt, now);
        EXPECT_EQ(reply.expiresAt, now.addingSeconds(lifetime));
    }
};

} // namespace

TEST_F(RunActionExchange, MessageStopAndAnswerComeBackWithSignedReceipts)
{
    // A message, trimmed before it is signed.
    const auto message = Phone::prepareMessage(phone, "task-1", "run-1", 4, " \n Please rebase a/b\u2029 ", now);
    EXPECT_EQ(message.text, "Please rebase a/b");
    now = now.addingSeconds(2);
    const auto takenMessage = Host::authenticateMessage(host, overTheWire(message.record), now);
    EXPECT_EQ(takenMessage.text, "Please rebase a/b");
    EXPECT_EQ(takenMessage.fingerprint, message.fingerprint);
    const auto accepted = CompanionPairedMessageReceipt::answering(takenMessage, Outcome::accepted, 5);
    const auto messageReply = Host::messageReceipt(host, accepted, takenMessage, now);
    expectReply(messageReply, message.record, Kind::receipt, 86400);
    EXPECT_EQ(Phone::readMessageReceipt(phone, overTheWire(messageReply), message, now), accepted);
    EXPECT_TRUE(Host::issuedReceipt(host, messageReply, takenMessage.command, takenMessage.fingerprint, now));

    // A stop, answered as stale.
    const auto stop = Phone::prepareStop(phone, "task-1", "run-1", 4, now);
    const auto takenStop = Host::authenticateStop(host, overTheWire(stop.record), now);
    const auto stale = CompanionPairedMessageReceipt::answering(takenStop, Outcome::staleTask, std::nullopt);
    const auto stopReply = Host::stopReceipt(host, stale, takenStop, now);
    expectReply(stopReply, stop.record, Kind::receipt, 86400);
    EXPECT_EQ(Phone::readStopReceipt(phone, overTheWire(stopReply), stop, now), stale);

    // A forwarded question, opened, answered and acknowledged.
    const auto asked = Host::sealQuestion(host, question(), kDevice, now);
    EXPECT_EQ(asked.kind, Kind::attention);
    EXPECT_EQ(asked.expiresAt, now.addingSeconds(600));
    const auto opened = Phone::openQuestion(phone, overTheWire(asked), now);
    EXPECT_EQ(opened, question());
    const std::map<std::string, std::vector<std::string>> picked{{"branch", {"dev"}}, {"checks", {"unit", "lint"}}};
    const auto answer = Phone::prepareAnswer(phone, opened, picked, std::nullopt, now);
    EXPECT_EQ(answer.permission, std::nullopt);
    const auto takenAnswer = Host::authenticateAnswer(host, overTheWire(answer.record), now);
    EXPECT_EQ(takenAnswer.answer, (CompanionCommand::Reply{.requestID = "request-1",
                                                           .requestDigest = slashyDigest(),
                                                           .choices = picked,
                                                           .allow = std::nullopt}));
    EXPECT_EQ(takenAnswer.command.expectedTaskRevision, 4);
    const auto unavailable = CompanionPairedMessageReceipt::answering(takenAnswer, Outcome::unavailable, std::nullopt);
    const auto answerReply = Host::answerReceipt(host, unavailable, takenAnswer, now);
    EXPECT_EQ(Phone::readAnswerReceipt(phone, overTheWire(answerReply), answer, now), unavailable);

    // A permission request, denied.
    const auto permission = Phone::openQuestion(phone, Host::sealQuestion(host, permissionRequest(), kDevice, now), now);
    const auto denial = Phone::prepareAnswer(phone, permission, {}, false, now);
    EXPECT_EQ(denial.permission, false);
    EXPECT_EQ(Host::authenticateAnswer(host, overTheWire(denial.record), now).answer.allow, false);

    // Two forwarded questions never share an id.
    EXPECT_NE(Host::sealQuestion(host, question(), kDevice, now).id, asked.id);
}

TEST_F(RunActionExchange, ThreadPagesAndCouncilRepliesAnswerTheirRequests)
{
    const auto read = Phone::prepareThreadRequest(phone, "task-1", "run-1", 4, "m/1", now);
    EXPECT_EQ(read.before, "m/1");
    const auto takenRead = Host::authenticateThreadRequest(host, overTheWire(read.record), now);
    EXPECT_EQ(takenRead.before, "m/1");
    const CompanionTaskThreadPage page{.status = CompanionTaskThreadPage::Status::available,
                                       .taskID = "task-1",
                                       .runID = "run-1",
                                       .messages = {{.id = "m/0",
                                                     .author = "codex",
                                                     .text = "done",
                                                     .createdAt = "2026-12-14T06:00:00.000Z",
                                                     .user = false}},
                                       .before = "m/0",
                                       .cursor = std::nullopt};
    const auto pageReply = Host::sealThreadPage(host, page, takenRead, now);
    expectReply(pageReply, read.record, Kind::threadPage, 600);
    EXPECT_EQ(Phone::readThreadPage(phone, overTheWire(pageReply), read, now), page);
    EXPECT_TRUE(Host::issuedThreadPage(host, pageReply, takenRead, now));

    const std::string cursor(64, 'c');
    const auto watch = Phone::prepareThread(phone, "task-1", "run-1", 4, CompanionCommand::WatchThread{cursor}, now);
    EXPECT_EQ(watch.before, std::nullopt);
    const auto takenWatch = Host::authenticateThreadRequest(host, overTheWire(watch.record), now);
    EXPECT_TRUE(takenWatch.watchesForChanges());
    EXPECT_EQ(takenWatch.before, std::nullopt);
    EXPECT_EQ(takenWatch.after(), cursor);

    const CompanionCouncilCommand intent{.action = Action::status,
                                         .draft = std::nullopt,
                                         .fingerprint = std::nullopt,
                                         .adviser = std::nullopt,
                                         .attempt = std::nullopt};
    const auto council = Phone::prepareCouncilRequest(phone, "task-1", "latest", 4, intent, now);
    EXPECT_EQ(council.action, Action::status);
    const auto takenCouncil = Host::authenticateCouncilRequest(host, overTheWire(council.record), now);
    EXPECT_EQ(takenCouncil.intent, intent);
    auto reply = CompanionCouncilReply::failed(takenCouncil.command, Action::status, "Council is off.");
    reply.seats = std::vector<CompanionCouncilReply::Seat>{};
    const auto councilReply = Host::sealCouncilReply(host, reply, takenCouncil, now);
    expectReply(councilReply, council.record, Kind::councilReply, 600);
    EXPECT_EQ(Phone::readCouncilReply(phone, overTheWire(councilReply), council, now), reply);
    EXPECT_TRUE(Host::issuedCouncilReply(host, councilReply, takenCouncil, now));
}

TEST_F(RunActionExchange, PreparedCommandsLiveAsLongAsTheirKind)
{
    const auto lifetimeOf = [&](const CompanionControlRecord &record) {
        EXPECT_EQ(record.createdAt, now);
        EXPECT_EQ(record.kind, Kind::command);
        return record.expiresAt.secondsSince(now);
    };
    const CompanionCouncilCommand options{.action = Action::options,
                                          .draft = std::nullopt,
                                          .fingerprint = std::nullopt,
                                          .adviser = std::nullopt,
                                          .attempt = std::nullopt};
    EXPECT_EQ(lifetimeOf(Phone::prepareMessage(phone, "t", "r", 1, "hi", now).record), 86400);
    EXPECT_EQ(lifetimeOf(Phone::prepareStop(phone, "t", "r", 1, now).record), 240);
    EXPECT_EQ(lifetimeOf(Phone::prepareAnswer(phone, question(), {{"branch", {"main"}}, {"checks", {"lint"}}},
                                              std::nullopt, now)
                             .record),
              3600);
    EXPECT_EQ(lifetimeOf(Phone::prepareAnswer(phone, permissionRequest(), {}, true, now).record), 300);
    EXPECT_EQ(lifetimeOf(Phone::prepareCouncilRequest(phone, "t", "latest", 1, options, now).record), 300);
    EXPECT_EQ(lifetimeOf(Phone::prepareThreadRequest(phone, "t", "r", 1, std::nullopt, now).record), 300);

    const auto first = Phone::prepareStop(phone, "t", "r", 1, now);
    const auto second = Phone::prepareStop(phone, "t", "r", 1, now);
    EXPECT_NE(first.id(), second.id());
    EXPECT_NE(first.fingerprint, second.fingerprint);
}

} // namespace runactionstest
