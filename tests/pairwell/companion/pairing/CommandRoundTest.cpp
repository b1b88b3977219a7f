// The computer's command round over the relay: each command's outcome, the
// budget per device and round, and the receipt as the proof that a command
// was carried out.

#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"

#include <algorithm>

using namespace pairingtest;
using namespace std::chrono_literals;

namespace {

using Receipt = CompanionPairedMessageReceipt;

// What the round did with one command.
struct Outcome
{
    bool handled = false; // its handler was called
    bool sent = false;    // the round sent a receipt for it
    bool retired = false;
    bool counted = false; // it took one of the device's twelve
    bool failed = false;  // the round ended with the handler's error
    friend bool operator==(const Outcome &, const Outcome &) = default;
};

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    return os << "{handled " << o.handled << ", sent " << o.sent << ", retired " << o.retired << ", counted "
              << o.counted << ", failed " << o.failed << "}";
}

enum class Command {
    council,           // authenticates as none of the kinds taken
    thread,            // likewise
    verifiedReceipt,   // a valid receipt of its id is listed already
    unverifiedReceipt, // a record of its id is listed that is no receipt of it
    declined,          // its handler gives no receipt
    unsealable,        // its handler's receipt names another command
    answered,          // its handler's receipt is sealed and sent
    throwing,          // its handler fails
};

struct Row
{
    const char *name;
    Command command;
    Outcome expected;
};

const Row kRows[] = {
    {"council", Command::council, {}},
    {"thread", Command::thread, {}},
    {"verifiedReceipt", Command::verifiedReceipt, {.retired = true, .counted = true}},
    {"unverifiedReceipt", Command::unverifiedReceipt, {}},
    {"declined", Command::declined, {.handled = true, .counted = true}},
    {"unsealable", Command::unsealable, {.handled = true, .counted = true}},
    {"answered", Command::answered, {.handled = true, .sent = true, .retired = true, .counted = true}},
    {"throwing", Command::throwing, {.handled = true, .failed = true}},
};

class CommandRound : public PairingFixture, public ::testing::WithParamInterface<Row>
{
protected:
    CommandRound() { pair(); }

    CompanionControlRecord commandFor(Command command)
    {
        if (command == Command::council)
            return phone->prepareCouncilRequest("task-1", "latest", 3, {}).record;
        if (command == Command::thread)
            return phone->prepareThreadRequest("task-1", "run-1", 3, std::nullopt).record;
        return phone->prepareMessage("task-1", "run-1", 3, "Go on").record;
    }

    bool listedAs(CompanionControlKind kind, const Uuid &id) { return pairing::withId(listed(kind), id) != nullptr; }
};

} // namespace

// Each command of the table goes first, then twelve messages whose handler
// gives no receipt: how many of those twelve the round reached tells whether
// the first counted.
TEST_P(CommandRound, TakesEachCommandAsItsOutcomeSays)
{
    const Row &row = GetParam();
    const CompanionControlRecord command = commandFor(row.command);
    send(command);
    if (row.command == Command::verifiedReceipt) {
        const CompanionHostEnrollment state = storedHost();
        const auto message = CompanionHostRunActions::authenticateMessage(state, command, clock->now());
        await(computer.cloud->sendControl(CompanionHostRunActions::messageReceipt(
            state, Receipt::answering(message, Receipt::Outcome::accepted, 4), message, clock->now())));
    }
    if (row.command == Command::unverifiedReceipt) {
        CompanionControlRecord foreign = command;
        foreign.kind = CompanionControlKind::receipt;
        await(computer.cloud->sendControl(foreign));
    }
    clock->advance(1s);
    for (int i = 0; i < 12; ++i)
        send(phone->prepareMessage("task-1", "run-1", 3, "Later " + std::to_string(i)).record);
    const bool receiptBefore = listedAs(CompanionControlKind::receipt, command.id);

    Outcome outcome;
    int laterHandled = 0;
    const CompanionHostPairingSession::MessageHandler apply =
        [&](CompanionAuthenticatedMessage message) -> QCoro::Task<std::optional<Receipt>> {
        if (message.command.id != command.id) {
            ++laterHandled;
            co_return std::nullopt;
        }
        outcome.handled = true;
        switch (row.command) {
        case Command::throwing:
            throw RelayError(RelayError::serviceUnavailable);
        case Command::unsealable: {
            Receipt receipt = Receipt::answering(message, Receipt::Outcome::accepted, 4);
            receipt.fingerprint = json::Bytes(32, 0);
            co_return receipt;
        }
        case Command::answered:
            co_return Receipt::answering(message, Receipt::Outcome::accepted, 4);
        default:
            co_return std::nullopt;
        }
    };
    const auto error = caught<RelayError>(host->receiveMessages({}, {}, apply));
    outcome.failed = error.has_value();
    outcome.sent = !receiptBefore && listedAs(CompanionControlKind::receipt, command.id);
    outcome.retired = !listedAs(CompanionControlKind::command, command.id);
    outcome.counted = !outcome.failed && laterHandled == 11;
    if (!outcome.failed) {
        EXPECT_EQ(laterHandled, outcome.counted ? 11 : 12);
    }
    EXPECT_EQ(outcome, row.expected);
    EXPECT_FALSE(host->syncing());
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRound, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

class CommandReplay : public PairingFixture
{
protected:
    CommandReplay() { pair(); }

    // Answers every message, counting the calls.
    CompanionHostPairingSession::MessageHandler answering()
    {
        return [this](CompanionAuthenticatedMessage message) -> QCoro::Task<std::optional<Receipt>> {
            ++calls;
            co_return Receipt::answering(message, Receipt::Outcome::accepted, 4);
        };
    }

    int calls = 0;
};

} // namespace

TEST_F(CommandReplay, AFailedSendRunsTheHandlerAgain)
{
    const CompanionPairedMessage message = phone->prepareMessage("task-1", "run-1", 3, "Go on");
    send(message.record);
    computerDatabase->failNext(Call::save, RelayError::networkFailure);
    EXPECT_TRUE(caught<RelayError>(host->receiveMessages({}, {}, answering())));
    EXPECT_EQ(listed(CompanionControlKind::command).size(), 1u) << "kept for the next round";

    await(host->receiveMessages({}, {}, answering()));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(listed(CompanionControlKind::command).empty());
}

// The receipt goes out before the command is retired: a command whose retire
// failed is retired by the next round on the strength of its receipt, and
// its work is not done twice.
TEST_F(CommandReplay, AFailedRetireIsRetiredNextRoundWithoutTheHandler)
{
    const CompanionPairedMessage message = phone->prepareMessage("task-1", "run-1", 3, "Go on");
    send(message.record);
    computerDatabase->failNext(Call::remove, RelayError::networkFailure);
    EXPECT_TRUE(caught<RelayError>(host->receiveMessages({}, {}, answering())));
    EXPECT_EQ(listed(CompanionControlKind::command).size(), 1u);

    await(host->receiveMessages({}, {}, answering()));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(listed(CompanionControlKind::command).empty());
    const auto receipts = listed(CompanionControlKind::receipt);
    ASSERT_EQ(receipts.size(), 1u);
    const Receipt read = phone->readMessageReceipt(receipts.front(), message);
    EXPECT_EQ(read.outcome, Receipt::Outcome::accepted);
    EXPECT_EQ(read.revision, 4);
}

TEST_F(CommandReplay, AnswersAndStopsTakeOnlyTheirOwnHandlers)
{
    CompanionPairedQuestion question{.taskID = "task-1",
                                     .runID = "run-1",
                                     .taskRevision = 3,
                                     .requestID = "request-1",
                                     .requestDigest = json::Bytes(32, 7),
                                     .questions = {{.id = "q",
                                                    .text = "Which?",
                                                    .multiple = false,
                                                    .choices = {{.id = "a", .title = "A", .detail = ""}}}},
                                     .permission = std::nullopt};
    const CompanionPairedAnswer answer = phone->prepareAnswer(question, {{"q", {"a"}}}, std::nullopt);
    const CompanionPairedStop stop = phone->prepareStop("task-1", "run-1", 3);
    send(answer.record);
    send(stop.record);
    await(host->receiveMessages({}, {}, answering()));
    EXPECT_EQ(listed(CompanionControlKind::command).size(), 2u) << "no handler, no answer";

    int answers = 0, stops = 0;
    await(host->receiveMessages(
        [&](CompanionAuthenticatedAnswer a) -> QCoro::Task<std::optional<Receipt>> {
            ++answers;
            co_return Receipt::answering(a, Receipt::Outcome::staleTask, std::nullopt);
        },
        [&](CompanionAuthenticatedStop s) -> QCoro::Task<std::optional<Receipt>> {
            ++stops;
            co_return Receipt::answering(s, Receipt::Outcome::accepted, 5);
        },
        answering()));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(calls, 0);
    const auto receipts = listed(CompanionControlKind::receipt);
    ASSERT_EQ(receipts.size(), 2u);
    const auto &answerReceipt = *pairing::withId(receipts, answer.record.id);
    const auto &stopReceipt = *pairing::withId(receipts, stop.record.id);
    EXPECT_EQ(phone->readAnswerReceipt(answerReceipt, answer).outcome, Receipt::Outcome::staleTask);
    EXPECT_EQ(phone->readStopReceipt(stopReceipt, stop).revision, 5);
}
