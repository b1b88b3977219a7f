#include "tests/companion-host/CompanionHostHarness.h"

#include "companion-host/PairedActions.h"
#include "tests/support/AgentRuns.h"

namespace quillmere::test {
namespace {

using companion::applyPairedAnswer;
using companion::applyPairedMessage;
using companion::applyPairedStop;
using companion::collectQuestions;
using companion::handleCouncil;
using companion::PairedReceipt;
using companion::readThreadPage;
using pairwell::CompanionCommand;
using PairedOutcome = PairedReceipt::Outcome;

const pairwell::Uuid kCommand = *pairwell::Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");
const pairwell::Uuid kDevice = *pairwell::Uuid::parse("0A0A0A0A-0000-4000-8000-00000000000A");
const std::string kPairedKey = "paired:0A0A0A0A-0000-4000-8000-00000000000A:3:ABCDEF01-2345-4678-89AB-CDEF01234567";
const pairwell::json::Bytes kFingerprint(32, 0xAB);

CompanionCommand command(CompanionCommand::Operation operation)
{
    CompanionCommand c;
    c.id = kCommand;
    c.workspaceID = pairwell::Uuid::generate();
    c.deviceID = kDevice;
    c.generation = 3;
    c.taskID = "t1";
    c.runID = "r1";
    c.expectedTaskRevision = 4;
    // 2025-03-01T10:00:00.9Z: the fraction is dropped.
    c.expiresAt = pairwell::CompanionDate{762516000.9};
    c.operation = std::move(operation);
    return c;
}

pairwell::CompanionAuthenticatedMessage message()
{
    return {command(CompanionCommand::Message{"hi"}), "hi", kFingerprint};
}
pairwell::CompanionAuthenticatedStop stop()
{
    return {command(CompanionCommand::Stop{}), kFingerprint};
}
pairwell::CompanionAuthenticatedAnswer answer(std::optional<bool> allow)
{
    CompanionCommand::Reply reply{"q1", pairwell::json::Bytes(32, 0x01), {}, allow};
    if (!allow)
        reply.choices["question"] = {"option"};
    return {command(CompanionCommand::Answer{reply}), reply, kFingerprint};
}

std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class Paired : public ::testing::Test
{
protected:
    ScriptedService service;
};

TEST_F(Paired, CommandsCarryTheirExactInputs)
{
    service.set("native_accept_paired_message", data({{"revision", 9}}));
    const auto receipt = await(applyPairedMessage(message(), *service.service));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, PairedOutcome::accepted);
    EXPECT_EQ(receipt->revision, 9);
    EXPECT_EQ(service.calls.back().second,
              (json::Value{{"taskId", "t1"},
                           {"expectedRevision", 4},
                           {"runId", "r1"},
                           {"commandId", "abcdef01-2345-4678-89ab-cdef01234567"},
                           {"expiresAt", "2025-03-01T10:00:00Z"},
                           {"fingerprint", repeated("ab", 32)},
                           {"requestKey", kPairedKey},
                           {"text", "hi"}}));

    service.set("native_accept_paired_answer", data({{"outcome", "staleTask"}, {"revision", 9}}));
    const auto permission = await(applyPairedAnswer(answer(false), *service.service));
    EXPECT_EQ(service.calls.back().second["allow"], false);
    EXPECT_FALSE(service.calls.back().second.contains("choices"));
    EXPECT_EQ(service.calls.back().second["requestDigest"], repeated("01", 32));
    ASSERT_TRUE(permission);
    EXPECT_EQ(permission->outcome, PairedOutcome::staleTask);
    EXPECT_FALSE(permission->revision) << "a revision only with an accepted outcome";
    await(applyPairedAnswer(answer(std::nullopt), *service.service));
    EXPECT_EQ(service.calls.back().second["choices"], (json::Value{{"question", {"option"}}}));
    EXPECT_FALSE(service.calls.back().second.contains("allow"));
}

TEST_F(Paired, FailureCodesAnswerByOperation)
{
    enum Expect { none, stale, expired, unavailable, thrown };
    struct Row
    {
        std::string code;
        Expect message, stop, answer;
    };
    const Row rows[] = {
        {"MCP_DISABLED", none, thrown, none},          {"CONFLICT", stale, stale, stale},
        {"STALE_RUN", stale, stale, stale},            {"NOT_FOUND", stale, stale, stale},
        {"STALE_APPROVAL", thrown, thrown, stale},     {"COMMAND_EXPIRED", expired, expired, expired},
        {"RUN_UNAVAILABLE", unavailable, unavailable, thrown},
        {"TOOL_UNAVAILABLE", thrown, unavailable, thrown},
        {"INVALID_ARGUMENT", unavailable, unavailable, unavailable},
        {"REQUEST_KEY_REUSED", unavailable, unavailable, unavailable},
        {"STORAGE", thrown, thrown, thrown},
    };
    const auto check = [](QCoro::Task<std::optional<PairedReceipt>> task, Expect expect) {
        std::optional<PairedReceipt> receipt;
        try {
            receipt = await(std::move(task));
        } catch (const ServiceFailure &) {
            EXPECT_EQ(expect, thrown);
            return;
        }
        if (expect == none) {
            EXPECT_FALSE(receipt);
            return;
        }
        ASSERT_TRUE(receipt);
        const PairedOutcome outcome = expect == stale ? PairedOutcome::staleTask
                                : expect == expired ? PairedOutcome::expired
                                                    : PairedOutcome::unavailable;
        EXPECT_EQ(receipt->outcome, outcome);
        EXPECT_FALSE(receipt->revision);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        for (const char *m : {"native_accept_paired_message", "native_accept_paired_stop", "native_accept_paired_answer"})
            service.set(m, failure(row.code, "No."));
        check(applyPairedMessage(message(), *service.service), row.message);
        check(applyPairedStop(stop(), *service.service), row.stop);
        check(applyPairedAnswer(answer(true), *service.service), row.answer);
    }
}

TEST_F(Paired, ThreadPagesAndCouncilRequests)
{
    pairwell::CompanionTaskThreadPage page = pairwell::CompanionTaskThreadPage::changed("t1", "r1");
    service.set("native_watch_paired_thread", data(encode(page)));
    service.set("native_paired_thread_page", data(encode(page)));
    await(readThreadPage({command(CompanionCommand::WatchThread{"cursor"}), std::nullopt, kFingerprint},
                         *service.service));
    EXPECT_EQ(service.calls.back().second["after"], "cursor");
    await(readThreadPage({command(CompanionCommand::WatchThread{}), std::nullopt, kFingerprint}, *service.service));
    EXPECT_EQ(service.calls.back().first, "native_watch_paired_thread");
    EXPECT_FALSE(service.calls.back().second.contains("after"));
    await(readThreadPage({command(CompanionCommand::ReadThread{"b"}), std::string("b"), kFingerprint},
                         *service.service));
    EXPECT_EQ(service.calls.back().first, "native_paired_thread_page");
    EXPECT_EQ(service.calls.back().second["before"], "b");
    service.set("native_paired_thread_page", failure("NOT_FOUND", "Gone."));
    EXPECT_EQ(await(readThreadPage({command(CompanionCommand::ReadThread{}), std::nullopt, kFingerprint},
                                   *service.service))
                  .status,
              pairwell::CompanionTaskThreadPage::Status::changed);

    pairwell::CompanionCouncilCommand intent;
    intent.action = pairwell::CompanionCouncilCommand::Action::start;
    const pairwell::CompanionAuthenticatedCouncilRequest request{command(CompanionCommand::Council{intent}), intent,
                                                                 kFingerprint};
    service.set("native_paired_council", failure("CONFLICT", "Moved."));
    auto reply = await(handleCouncil(request, *service.service));
    EXPECT_EQ(reply.error, "The task changed. Refresh Agent Council to continue.");
    EXPECT_EQ(reply.action, intent.action);
    EXPECT_EQ(service.calls.back().second["requestKey"], kPairedKey) << "a repeated start starts nothing";
    EXPECT_TRUE(service.calls.back().second["operation"].is_object());

    std::string longText;
    for (int i = 0; i < 500; ++i)
        longText += "e\xCC\x81"; // one character of two code points
    service.set("native_paired_council", failure("STORAGE", longText));
    reply = await(handleCouncil(request, *service.service));
    EXPECT_EQ(reply.error, longText.substr(0, 300 * 3));
}

TEST(PairedQuestions, CollectsOnlyWhatAPhoneMayAnswer)
{
    const std::string digest(64, 'a');
    struct Row
    {
        const char *name;
        std::function<void(Workspace &)> change;
        bool questions, permissions;
        std::size_t published;
    };
    const Row rows[] = {
        {"a question", [](Workspace &) {}, true, false, 1},
        {"questions switched off", [](Workspace &) {}, false, true, 0},
        {"a stop requested", [](Workspace &w) { w.agentRuns[0].stopRequestedAt = ""; }, true, true, 0},
        {"another run assigned", [](Workspace &w) { w.agentAssignments["t1"] = "other"; }, true, true, 0},
        {"the task deleted", [](Workspace &w) { w.tasks[0].deleted = true; }, true, true, 0},
        {"the task archived", [](Workspace &w) { w.tasks[0].archivedAt = "2025-03-01T00:00:00Z"; }, true, true, 0},
        {"a digest of 63", [&](Workspace &w) { w.agentRuns[0].approval->requestDigest = digest.substr(1); }, true, true,
         0},
        {"a digest of 65", [&](Workspace &w) { w.agentRuns[0].approval->requestDigest = digest + "a"; }, true, true, 0},
        {"a non-hex pair", [&](Workspace &w) { w.agentRuns[0].approval->requestDigest = "zz" + digest.substr(2); },
         true, true, 0},
        {"a non-hex pair beside 64 digits",
         [&](Workspace &w) { w.agentRuns[0].approval->requestDigest = "zz" + digest; }, true, true, 0},
        {"a permission", [](Workspace &w) { w.agentRuns[0].approval->questions.reset(); }, false, true, 1},
        {"a permission not reviewable remotely",
         [](Workspace &w) {
             w.agentRuns[0].approval->questions.reset();
             w.agentRuns[0].approval->canReviewRemotely.reset();
         },
         false, true, 0},
        {"a permission that cannot be approved",
         [](Workspace &w) {
             w.agentRuns[0].approval->questions.reset();
             w.agentRuns[0].approval->canApprove = false;
         },
         false, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Workspace w = workspace({task("t1")});
        AgentRun run = agentRun("r1", "t1", "needs-input");
        AgentRun::Approval approval;
        approval.id = "q1";
        approval.title = "Run a command";
        approval.canApprove = true;
        approval.canReviewRemotely = true;
        approval.requestDigest = digest;
        approval.questions = std::vector<AgentRun::Approval::Question>{{"question", "Which?", false, {{"o", "O", "D"}}}};
        run.approval = approval;
        assignRun(w, run);
        row.change(w);
        const auto published = collectQuestions(w, row.questions, row.permissions);
        ASSERT_EQ(published.size(), row.published);
        if (!published.empty()) {
            EXPECT_EQ(published[0].requestDigest, pairwell::json::Bytes(32, 0xAA));
            EXPECT_EQ(published[0].permission.has_value(), row.permissions && !row.questions);
        }
    }
}

} // namespace
} // namespace quillmere::test
