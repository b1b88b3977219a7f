#include "RunActionsTestSupport.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/core/CompanionSigning.h"
#include "pairwell/companion/enrollment/PairingPayload.h"
#include "pairwell/companion/runactions/CompanionCouncilRequest.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "tests/support/PinnedText.h"

#include <algorithm>
#include <functional>

namespace runactionstest {
using Receipt = CompanionPairedMessageReceipt;
using Outcome = Receipt::Outcome;
using Action = CompanionCouncilCommand::Action;

namespace {

const std::string kSlashyBase64 = "//////////////////////////////////////////8=";
const std::string kEscapedBase64 = R"(\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=)";

Receipt receipt(Outcome outcome, std::optional<std::int64_t> revision)
{
    return {.commandID = kCommandId, .fingerprint = slashyDigest(), .outcome = outcome, .revision = revision};
}

CompanionCouncilReply councilReply(std::optional<double> cost)
{
    return {.taskID = "task/1",
            .runID = "latest",
            .action = Action::status,
            .error = std::nullopt,
            .seats = std::nullopt,
            .files = std::nullopt,
            .review = std::nullopt,
            .run = CompanionCouncilReply::Run{.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                              .state = "done",
                                              .question = "a/b?",
                                              .seats = {},
                                              .synthesis = "codex",
                                              .synthesisState = std::nullopt,
                                              .synthesisAttempts = std::nullopt,
                                              .synthesisUsage = CompanionCouncilReply::Usage{.inputTokens = 12,
                                                                                             .outputTokens = std::nullopt,
                                                                                             .estimatedCostUSD = cost},
                                              .recommendation = std::nullopt,
                                              .recommendationOutdated = std::nullopt,
                                              .failure = std::nullopt,
                                              .fingerprint = "f"},
            .advice = std::nullopt};
}

CompanionPairedQuestion oneQuestion()
{
    CompanionPairedQuestion q = question("Merge a/b?");
    q.questions.resize(1);
    q.questions[0].choices.resize(2);
    return q;
}

// A signed value as the sealed frame carries it: written with the default
// settings ("/" escaped), read back on the other end.
template <class Signed> std::pair<std::string, Signed> throughTheFrame(const Signed &value)
{
    using Purpose = CompanionSecureFrame::Purpose;
    const CompanionGrant grant{.workspaceID = kWorkspace,
                               .deviceID = kDevice,
                               .accountID = kAccount,
                               .generation = 1,
                               .publicKey = {},
                               .scopes = {},
                               .revokedAt = std::nullopt};
    const json::Bytes key(32, 0x3C);
    const auto frame = CompanionSecureFrame::seal(value, kCommandId, Purpose::councilReply, grant, key);
    std::string payload = text(frame.openJson(Purpose::councilReply, grant, key).bytes());
    Signed back = json::decodeAs<Signed>(json::parse(payload));
    return {std::move(payload), std::move(back)};
}

} // namespace

TEST(RunActionLabels, EachKindHasItsOwnFixedLabel)
{
    const struct
    {
        std::string_view label;
        std::size_t length;
    } ours[] = {{kCompanionQuestionLabel, 32}, {kCompanionCouncilReplyLabel, 37}, {kCompanionMessageReceiptLabel, 39}};
    const std::string_view all[] = {kCompanionCommandLabel,         kCompanionThreadPageLabel,
                                    kCompanionFrameLabel,           kCompanionTrafficLabel,
                                    enrollment::kProposalLabel,     enrollment::kGrantLabel,
                                    enrollment::kDeclineLabel,      kCompanionQuestionLabel,
                                    kCompanionCouncilReplyLabel,    kCompanionMessageReceiptLabel};
    for (const auto &[label, length] : ours) {
        EXPECT_EQ(label.size(), length);
        EXPECT_EQ(label.back(), '\0');
        EXPECT_TRUE(std::all_of(label.begin(), label.end() - 1, [](char c) { return c >= 0x20 && c < 0x7F; }));
        EXPECT_EQ(std::count(std::begin(all), std::end(all), label), 1) << label;
    }
}

TEST(SignedRunActionForms, GoldenBytes)
{
    const json::Bytes receiptBytes = receipt(Outcome::accepted, 7).payload();
    const json::Bytes questionBytes = SignedCompanionQuestion::bytes(
        {.id = kCommandId, .expiresAt = CompanionDate{800000600.25}, .question = oneQuestion()});
    const json::Bytes replyBytes = SignedCompanionCouncilReply::bytes({.requestID = kCommandId,
                                                                       .fingerprint = slashyDigest(),
                                                                       .expiresAt = CompanionDate{800000600.125},
                                                                       .reply = councilReply(0.25)});
    const struct
    {
        const char *kind;
        json::Bytes bytes;
        std::string_view label;
        std::string json;
    } cases[] = {
        {"receipt", receiptBytes, std::string_view("Quillmere companion message receipt v2\0", 39),
         R"({"commandID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","fingerprint":")" + kEscapedBase64
             + R"(","outcome":"accepted","revision":7})"},
        {"question", questionBytes, std::string_view("Quillmere companion question v2\0", 32),
         R"({"expiresAt":800000600.25,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","question":{"questions":[)"
         R"({"choices":[{"detail":"","id":"main","title":"main"},{"detail":"a/b","id":"dev","title":"dev"}],)"
         R"("id":"branch","multiple":false,"text":"Merge a/b?"}],"requestDigest":")"
             + kSlashyBase64 + R"(","requestID":"request-1","runID":"run-1","taskID":"task-1","taskRevision":4}})"},
        {"council reply", replyBytes, std::string_view("Quillmere companion council reply v2\0", 37),
         R"({"expiresAt":800000600.125,"fingerprint":")" + kSlashyBase64
             + R"(","reply":{"action":"status","run":{"fingerprint":"f","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
               R"("question":"a/b?","seats":[],"state":"done","synthesis":"codex",)"
               R"("synthesisUsage":{"estimatedCostUSD":0.25,"inputTokens":12}},"runID":"latest","taskID":"task/1"},)"
               R"("requestID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string all = text(c.bytes);
        ASSERT_GT(all.size(), c.label.size());
        EXPECT_EQ(all.substr(0, c.label.size()), c.label);
        EXPECT_EQ(all[c.label.size() - 1], '\0');
        EXPECT_EQ(all.substr(c.label.size()), c.json);
    }
    // No "permission" key without a permission; a permission request's
    // questions are an empty array, never left out.
    const std::string permission = text(SignedCompanionQuestion::bytes(
        {.id = kCommandId, .expiresAt = CompanionDate{800000600.25}, .question = permissionRequest()}));
    EXPECT_NE(permission.find(R"("question":{"permission":{"details":"in /work/app","title":"Run npm test?"},)"
                              R"("questions":[],)"),
              std::string::npos);
}

TEST(SignedRunActionForms, DecodedPayloadsSignTheSameBytes)
{
    // Fractional dates and costs, a cost of negative zero and slashes in every
    // text: read back from the frame's escaped JSON, each payload rebuilds
    // exactly the bytes that were signed.
    const CompanionDate date{800000600.123456789};
    for (const std::optional<double> cost : {std::optional(0.1 + 0.2), std::optional(-0.0), std::optional(1e-7),
                                             std::optional(12345678.9), std::optional<double>()}) {
        const SignedCompanionCouncilReply::Payload payload{
            .requestID = kCommandId, .fingerprint = slashyDigest(), .expiresAt = date, .reply = councilReply(cost)};
        const SignedCompanionCouncilReply signedReply{.payload = payload, .signature = json::Bytes(64, 0xFF)};
        const auto [wire, back] = throughTheFrame(signedReply);
        EXPECT_NE(wire.find(R"("question":"a\/b?")"), std::string::npos);
        EXPECT_EQ(SignedCompanionCouncilReply::bytes(back.payload), SignedCompanionCouncilReply::bytes(payload));
        EXPECT_EQ(back.payload.expiresAt, date);
    }

    const SignedCompanionQuestion signedQuestion{
        .payload = {.id = kCommandId, .expiresAt = date, .question = oneQuestion()}, .signature = json::Bytes(64, 1)};
    const auto [questionWire, questionBack] = throughTheFrame(signedQuestion);
    EXPECT_NE(questionWire.find(R"("text":"Merge a\/b?")"), std::string::npos);
    EXPECT_EQ(questionBack, signedQuestion);
    EXPECT_EQ(SignedCompanionQuestion::bytes(questionBack.payload), SignedCompanionQuestion::bytes(signedQuestion.payload));

    const SignedCompanionMessageReceipt signedReceipt{.receipt = receipt(Outcome::accepted, 9),
                                                      .signature = json::Bytes(64, 2)};
    const auto [receiptWire, receiptBack] = throughTheFrame(signedReceipt);
    EXPECT_NE(receiptWire.find(kEscapedBase64), std::string::npos);
    EXPECT_EQ(receiptBack.receipt.payload(), signedReceipt.receipt.payload());
}

TEST(CompanionPairedMessageReceipt, SignedFormHoldsItsTwoRules)
{
    json::Bytes short31(31, 0xFF), long33(33, 0xFF);
    const struct
    {
        const char *why;
        Receipt receipt;
        bool signs;
    } cases[] = {
        {"accepted at revision 1", receipt(Outcome::accepted, 1), true},
        {"accepted at revision 0", receipt(Outcome::accepted, 0), false},
        {"accepted at a negative revision", receipt(Outcome::accepted, -3), false},
        {"accepted without a revision", receipt(Outcome::accepted, std::nullopt), false},
        {"stale without a revision", receipt(Outcome::staleTask, std::nullopt), true},
        {"stale with a revision", receipt(Outcome::staleTask, 2), false},
        {"expired with a revision", receipt(Outcome::expired, 2), false},
        {"unavailable without a revision", receipt(Outcome::unavailable, std::nullopt), true},
        {"unavailable with a revision", receipt(Outcome::unavailable, 1), false},
        {"a 31-byte fingerprint", {kCommandId, short31, Outcome::expired, std::nullopt}, false},
        {"a 33-byte fingerprint", {kCommandId, long33, Outcome::accepted, 1}, false},
        {"no fingerprint", {kCommandId, {}, Outcome::expired, std::nullopt}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(refusal([&] { (void)c.receipt.payload(); }),
                  c.signs ? std::nullopt : std::optional(AuthCode::invalidPayload));
    }
    EXPECT_EQ(text(receipt(Outcome::expired, std::nullopt).payload()).find("revision"), std::string::npos);

    const auto read = [](std::string_view outcome) {
        return json::decodeAs<Receipt>(json::parse(R"({"commandID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB",)"
                                                   R"("fingerprint":")"
                                                   + kSlashyBase64 + R"(",)" + std::string(outcome) + "}"));
    };
    EXPECT_THROW(read(R"("outcome":"applied")"), json::DecodeError);
    const Receipt nullRevision = read(R"("outcome":"accepted","revision":null)");
    EXPECT_EQ(nullRevision.revision, std::nullopt);
    EXPECT_EQ(refusal([&] { (void)nullRevision.payload(); }), AuthCode::invalidPayload);
}

TEST(CompanionPairedMessageReceipt, ServiceFailuresMapToOutcomes)
{
    using Kind = CompanionReceiptCommand;
    const auto receiptOf = [](Outcome o) { return CompanionFailedCommandAnswer{.outcome = o, .reported = false}; };
    const CompanionFailedCommandAnswer silent{.outcome = std::nullopt, .reported = false};
    const CompanionFailedCommandAnswer error{.outcome = std::nullopt, .reported = true};
    const struct
    {
        std::string_view code;
        CompanionFailedCommandAnswer message, stop, answer;
    } cases[] = {
        {"CONFLICT", receiptOf(Outcome::staleTask), receiptOf(Outcome::staleTask), receiptOf(Outcome::staleTask)},
        {"STALE_RUN", receiptOf(Outcome::staleTask), receiptOf(Outcome::staleTask), receiptOf(Outcome::staleTask)},
        {"NOT_FOUND", receiptOf(Outcome::staleTask), receiptOf(Outcome::staleTask), receiptOf(Outcome::staleTask)},
        {"STALE_APPROVAL", error, error, receiptOf(Outcome::staleTask)},
        {"COMMAND_EXPIRED", receiptOf(Outcome::expired), receiptOf(Outcome::expired), receiptOf(Outcome::expired)},
        {"INVALID_ARGUMENT", receiptOf(Outcome::unavailable), receiptOf(Outcome::unavailable),
         receiptOf(Outcome::unavailable)},
        {"REQUEST_KEY_REUSED", receiptOf(Outcome::unavailable), receiptOf(Outcome::unavailable),
         receiptOf(Outcome::unavailable)},
        {"RUN_UNAVAILABLE", receiptOf(Outcome::unavailable), receiptOf(Outcome::unavailable), error},
        {"TOOL_UNAVAILABLE", error, receiptOf(Outcome::unavailable), error},
        {"MCP_DISABLED", silent, error, silent},
        {"SERVICE_CLOSED", error, error, error},
        {"conflict", error, error, error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CompanionFailedCommandAnswer::of(Kind::message, c.code), c.message);
        EXPECT_EQ(CompanionFailedCommandAnswer::of(Kind::stop, c.code), c.stop);
        EXPECT_EQ(CompanionFailedCommandAnswer::of(Kind::answer, c.code), c.answer);
    }
}

TEST(RunActionRecords, PendingRecordsKeepTheirJsonForm)
{
    const CompanionControlRecord record{.id = kCommandId,
                                        .workspaceID = kWorkspace,
                                        .deviceID = kDevice,
                                        .kind = CompanionControlKind::command,
                                        .createdAt = kNow,
                                        .expiresAt = kNow.addingSeconds(240.5),
                                        .body = {'{', '}'}};
    const CompanionPairedStop stop{
        .taskID = "t", .runID = "r", .generation = 2, .record = record, .fingerprint = slashyDigest()};
    const CompanionPairedMessage message{
        .taskID = "t", .text = "hi", .generation = 2, .record = record, .fingerprint = slashyDigest()};
    const CompanionPairedCouncilRequest council{.taskID = "t",
                                                .runID = "latest",
                                                .action = Action::options,
                                                .generation = 2,
                                                .record = record,
                                                .fingerprint = slashyDigest()};
    const CompanionPairedAnswer answer{.taskID = "t",
                                       .runID = "r",
                                       .taskRevision = 3,
                                       .requestDigest = slashyDigest(),
                                       .generation = 2,
                                       .permission = false,
                                       .record = record,
                                       .fingerprint = slashyDigest()};
    const auto roundTrip = [](const auto &value) {
        return json::decodeAs<std::decay_t<decltype(value)>>(json::parse(json::write(encode(value))));
    };
    EXPECT_EQ(roundTrip(stop), stop);
    EXPECT_EQ(roundTrip(message), message);
    EXPECT_EQ(roundTrip(council), council);
    EXPECT_EQ(roundTrip(answer), answer);
    EXPECT_EQ(stop.id(), kCommandId);

    auto bodyChanged = stop;
    bodyChanged.record.body = {'[', ']'};
    EXPECT_NE(bodyChanged, stop);
    auto otherAction = council;
    otherAction.action = Action::status;
    EXPECT_NE(otherAction, council);

    auto noGeneration = json::parse(json::write(encode(stop)));
    noGeneration.erase("generation");
    EXPECT_THROW(json::decodeAs<CompanionPairedStop>(noGeneration), json::DecodeError);
}

// Every key of every record a run action carries, as its writer puts it in
// the frames and signatures both ends rebuild.
TEST(RunActionRecords, TextsArePinned)
{
    using quillmere::test::pinned;
    using Reply = CompanionCouncilReply;
    const CompanionControlRecord record{.id = kCommandId,
                                        .workspaceID = kWorkspace,
                                        .deviceID = kDevice,
                                        .kind = CompanionControlKind::command,
                                        .createdAt = kNow,
                                        .expiresAt = kNow.addingSeconds(240.5),
                                        .body = {'{', '}'}};
    const Reply::Seat seat{.agent = "gemini",
                           .name = "Gemini",
                           .model = "gemini-2.5-pro",
                           .modelTitle = "Gemini 2.5 Pro",
                           .effectiveModel = "gemini-2.5-flash",
                           .effort = "high",
                           .installed = true,
                           .choices = std::vector<Reply::Choice>{{.id = "m/1", .title = "Model one"}},
                           .state = "answered",
                           .attempts = 2,
                           .failure = "timed out",
                           .usage = Reply::Usage{.inputTokens = 1200, .outputTokens = 300, .estimatedCostUSD = 0.0123}};
    const Reply::Seat bare{.agent = "codex",
                           .name = "Codex",
                           .model = "gpt-5",
                           .modelTitle = std::nullopt,
                           .effectiveModel = std::nullopt,
                           .effort = "low",
                           .installed = false,
                           .choices = std::nullopt,
                           .state = std::nullopt,
                           .attempts = std::nullopt,
                           .failure = std::nullopt,
                           .usage = Reply::Usage{}};
    const Reply full{
        .taskID = "task-1",
        .runID = "latest",
        .action = Action::retry,
        .error = "Try again.",
        .seats = std::vector<Reply::Seat>{seat, bare},
        .files = std::vector<Reply::File>{{.id = "F1", .name = "a/b.png"}},
        .review = Reply::Review{.question = "q",
                                .context = {{.name = "Plan", .text = "…"}},
                                .seats = {bare},
                                .synthesis = "codex",
                                .fingerprint = "f"},
        .run = Reply::Run{.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                          .state = "done",
                          .question = "a/b?",
                          .seats = {seat},
                          .synthesis = "claude",
                          .synthesisState = "answered",
                          .synthesisAttempts = 1,
                          .synthesisUsage =
                              Reply::Usage{.inputTokens = std::nullopt, .outputTokens = 7, .estimatedCostUSD = 2},
                          .recommendation = "Ship it.",
                          .recommendationOutdated = false,
                          .failure = "",
                          .fingerprint = "g"},
        .advice = "Use the queue."};
    CompanionPairedAnswer answer{.taskID = "t",
                                 .runID = "r",
                                 .taskRevision = 3,
                                 .requestDigest = slashyDigest(),
                                 .generation = 2,
                                 .permission = false,
                                 .record = record,
                                 .fingerprint = json::Bytes(32, 1)};
    CompanionPairedAnswer noPermission = answer;
    noPermission.permission = std::nullopt;
    const std::string recordText =
        R"({"body":"e30=","createdAt":800000000.25,"deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
        R"("expiresAt":800000240.75,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","kind":"command",)"
        R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})";
    const quillmere::test::PinnedText cases[] = {
        pinned("a council reply with every part", full,
               R"({"action":"retry","advice":"Use the queue.","error":"Try again.","files":[{"id":"F1","name":"a\/)"
               R"(b.png"}],"review":{"context":[{"name":"Plan","text":"…"}],"fingerprint":"f","question":"q","seat)"
               R"(s":[{"agent":"codex","effort":"low","installed":false,"model":"gpt-5","name":"Codex","usage":{}})"
               R"(],"synthesis":"codex"},"run":{"failure":"","fingerprint":"g","id":"6F9619FF-8B86-D011-B42D-00C04)"
               R"(FC964FF","question":"a\/b?","recommendation":"Ship it.","recommendationOutdated":false,"seats":[)"
               R"({"agent":"gemini","attempts":2,"choices":[{"id":"m\/1","title":"Model one"}],"effectiveModel":"g)"
               R"(emini-2.5-flash","effort":"high","failure":"timed out","installed":true,"model":"gemini-2.5-pro")"
               R"(,"modelTitle":"Gemini 2.5 Pro","name":"Gemini","state":"answered","usage":{"estimatedCostUSD":0.)"
               R"(0123,"inputTokens":1200,"outputTokens":300}}],"state":"done","synthesis":"claude","synthesisAtte)"
               R"(mpts":1,"synthesisState":"answered","synthesisUsage":{"estimatedCostUSD":2,"outputTokens":7}},"r)"
               R"(unID":"latest","seats":[{"agent":"gemini","attempts":2,"choices":[{"id":"m\/1","title":"Model on)"
               R"(e"}],"effectiveModel":"gemini-2.5-flash","effort":"high","failure":"timed out","installed":true,)"
               R"("model":"gemini-2.5-pro","modelTitle":"Gemini 2.5 Pro","name":"Gemini","state":"answered","usage)"
               R"(":{"estimatedCostUSD":0.0123,"inputTokens":1200,"outputTokens":300}},{"agent":"codex","effort":")"
               R"(low","installed":false,"model":"gpt-5","name":"Codex","usage":{}}],"taskID":"task-1"})"),
        pinned("a failed council reply",
               Reply::failed(commandFor({}, CompanionCommand::Stop{}, 1, kNow), Action::status, ""),
               R"({"action":"status","error":"","runID":"run-1","taskID":"task-1"})"),
        pinned("a permission request", permissionRequest(),
               R"({"permission":{"details":"in \/work\/app","title":"Run npm test?"},"questions":[],"requestDigest)"
               R"(":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=","requ)"
               R"(estID":"request-2","runID":"run-1","taskID":"task-1","taskRevision":4})"),
        pinned("a signed question",
               SignedCompanionQuestion{.payload = {.id = kCommandId, .expiresAt = kNow, .question = question()},
                                       .signature = json::Bytes(4, 0xFB)},
               R"({"payload":{"expiresAt":800000000.25,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","question":{"qu)"
               R"(estions":[{"choices":[{"detail":"","id":"main","title":"main"},{"detail":"a\/b","id":"dev","titl)"
               R"(e":"dev"}],"id":"branch","multiple":false,"text":"Which branch?"},{"choices":[{"detail":"","id":)"
               R"("lint","title":"Lint"},{"detail":"","id":"unit","title":"Unit"},{"detail":"","id":"e2e","title":)"
               R"("End to end"}],"id":"checks","multiple":true,"text":"Which checks?"}],"requestDigest":"\/\/\/\/\)"
               R"(/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=","requestID":"requ)"
               R"(est-1","runID":"run-1","taskID":"task-1","taskRevision":4}},"signature":"+\/v7+w=="})"),
        pinned("an answer", answer,
               R"({"fingerprint":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","generation":2,"permission":false,)"
               R"("record":{"body":"e30=","createdAt":800000000.25,"deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C330)"
               R"(1","expiresAt":800000240.75,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","kind":"command","worksp)"
               R"(aceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"},"requestDigest":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/)"
               R"(\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=","runID":"r","taskID":"t","taskRevision":)"
               R"(3})"),
        pinned("an answer without a decision", noPermission,
               R"({"fingerprint":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","generation":2,"record":{"body":"e)"
               R"(30=","createdAt":800000000.25,"deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","expiresAt":8000)"
               R"(00240.75,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","kind":"command","workspaceID":"E621E1F8-C3)"
               R"(6C-460A-8A3B-8C6E4A5D4F21"},"requestDigest":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\)"
               R"(/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=","runID":"r","taskID":"t","taskRevision":3})"),
        pinned("a message",
               CompanionPairedMessage{
                   .taskID = "t", .text = "hi", .generation = 2, .record = record, .fingerprint = json::Bytes(3, 2)},
               R"({"fingerprint":"AgIC","generation":2,"record":{"body":"e30=","createdAt":800000000.25,"deviceID")"
               R"(:"3F2504E0-4F89-11D3-9A0C-0305E82C3301","expiresAt":800000240.75,"id":"C0FFEE00-1234-4ABC-8DEF-0)"
               R"(123456789AB","kind":"command","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"},"taskID":"t")"
               R"(,"text":"hi"})"),
        pinned("a stop",
               CompanionPairedStop{
                   .taskID = "t", .runID = "r", .generation = 2, .record = record, .fingerprint = json::Bytes(3, 2)},
               R"({"fingerprint":"AgIC","generation":2,"record":{"body":"e30=","createdAt":800000000.25,"deviceID")"
               R"(:"3F2504E0-4F89-11D3-9A0C-0305E82C3301","expiresAt":800000240.75,"id":"C0FFEE00-1234-4ABC-8DEF-0)"
               R"(123456789AB","kind":"command","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"},"runID":"r",)"
               R"("taskID":"t"})"),
        pinned("a council request",
               CompanionPairedCouncilRequest{.taskID = "t",
                                             .runID = "latest",
                                             .action = Action::start,
                                             .generation = 2,
                                             .record = record,
                                             .fingerprint = json::Bytes(3, 2)},
               R"({"action":"start","fingerprint":"AgIC","generation":2,"record":{"body":"e30=","createdAt":800000)"
               R"(000.25,"deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","expiresAt":800000240.75,"id":"C0FFEE00)"
               R"(-1234-4ABC-8DEF-0123456789AB","kind":"command","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F)"
               R"(21"},"runID":"latest","taskID":"t"})"),
        pinned("a signed receipt",
               SignedCompanionMessageReceipt{.receipt = receipt(Outcome::expired, std::nullopt),
                                             .signature = json::Bytes(2, 9)},
               R"({"receipt":{"commandID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","fingerprint":"\/\/\/\/\/\/\/\/\/)"
               R"(\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=","outcome":"expired"},"sign)"
               R"(ature":"CQk="})"),
        pinned("a signed council reply",
               SignedCompanionCouncilReply{.payload = {.requestID = kCommandId,
                                                       .fingerprint = json::Bytes(3, 2),
                                                       .expiresAt = kNow,
                                                       .reply = councilReply(-0.0)},
                                           .signature = json::Bytes(2, 9)},
               R"({"payload":{"expiresAt":800000000.25,"fingerprint":"AgIC","reply":{"action":"status","run":{"fin)"
               R"(gerprint":"f","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","question":"a\/b?","seats":[],"state":)"
               R"("done","synthesis":"codex","synthesisUsage":{"estimatedCostUSD":0,"inputTokens":12}},"runID":"la)"
               R"(test","taskID":"task\/1"},"requestID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB"},"signature":"CQk=")"
               R"(})"),
    };
    quillmere::test::expectPinned(cases);
    EXPECT_EQ(recordText, json::write(encode(record)));
}

} // namespace runactionstest
