#include "service/records/AgentRun.h"
#include "tests/service/records/BothReaders.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using pairwell::json::Value;

namespace {

Value minimalRun()
{
    return parse(R"({"id":"r1","taskId":"t1","agent":"codex","workingFolder":"/w","state":"working","summary":""})");
}

Value fullRun()
{
    return parse(R"({
        "id": "r1", "taskId": "t1", "agent": "gemini", "workingFolder": "/w", "state": "needs-input",
        "threadId": "th", "pickedUpAt": "p", "updatedAt": "u", "summary": "s",
        "approval": {"id": "a1", "title": "Allow?", "details": "d", "canApprove": true,
                     "questions": [{"id": "q", "text": "Which?", "multiple": false,
                                    "options": [{"id": "o", "title": "One", "details": "first"}]}],
                     "requestDigest": "ab", "canReviewRemotely": false},
        "resumableStop": false, "awaitingProvider": true, "codexTurnId": "turn", "stopRequestedAt": "",
        "model": "m", "effort": "e",
        "usage": {"scope": "reported", "inputTokens": 1, "outputTokens": 2, "contextLimit": 3, "contextUsed": 4,
                  "costEstimateUSD": 0.25},
        "taskWorkspace": {"worktree": "/wt"}, "startCommit": "c0", "previewUrl": "http://localhost/",
        "logPath": "/l", "changes": {"files": 1, "added": 2, "deleted": 3},
        "handoff": {"previousAgent": "claude-code"}, "future": [1]
    })");
}

AgentRun runWith(std::string state, std::optional<std::string> stopRequestedAt, std::optional<bool> resumableStop,
                 std::optional<bool> awaitingProvider)
{
    AgentRun run = decodeAs<AgentRun>(minimalRun());
    run.state = std::move(state);
    run.stopRequestedAt = std::move(stopRequestedAt);
    run.resumableStop = resumableStop;
    run.awaitingProvider = awaitingProvider;
    return run;
}

} // namespace

TEST(AgentRunStatusLabel, FirstMatchingRuleWins)
{
    const std::optional<std::string> stop = "2025-01-01T00:00:00Z", noStop;
    const struct
    {
        const char *state;
        std::optional<std::string> stop;
        std::optional<bool> resumable;
        std::optional<bool> awaiting;
        const char *label;
    } cases[] = {
        {"needs-input", stop, {}, {}, "Stopping…"},
        {"needs-input", noStop, {}, {}, "Needs Input"},
        {"queued", std::string(""), {}, {}, "Stopping…"}, // an empty text is still present
        {"starting", noStop, {}, {}, "Starting"},
        {"waiting-input", stop, {}, {}, "Waiting for input"},
        {"working", stop, {}, true, "Stopping…"},
        {"working", noStop, {}, true, "Waiting for agent"},
        {"working", noStop, {}, std::nullopt, "Working"},
        {"working", noStop, {}, false, "Working"},
        {"canceled", noStop, false, {}, "Canceled"},
        {"canceled", noStop, std::nullopt, {}, "Canceled"},
        {"canceled", noStop, true, {}, "Stopped"},
        {"canceled", stop, true, {}, "Stopped"}, // not an active state
        {"done", stop, {}, {}, "Done"},
        {"waiting-for-review", noStop, {}, {}, "Waiting For Review"},
        {"", noStop, {}, {}, ""},
        {"WORKING hard", noStop, {}, true, "Working Hard"},
        {"x--y", noStop, {}, {}, "X  Y"},
        {"tab\tsep", noStop, {}, {}, "Tab\tSep"},
        {"3rd-try", noStop, {}, {}, "3rd Try"},
        {"\u00E9TAT-\u00C9CHOU\u00C9", noStop, {}, {}, "\u00C9tat \u00C9chou\u00E9"},
        {"stra\u00DFe", noStop, {}, {}, "Stra\u00DFe"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runWith(c.state, c.stop, c.resumable, c.awaiting).statusLabel(), c.label) << c.state;
}

// The texts are what the service stores and both ends compare: a misspelt
// one would strand every run saved under the right spelling.
TEST(AgentRunState, TextsAndTheActiveRule)
{
    const struct
    {
        RunState state;
        const char *text;
        bool active;
    } cases[] = {
        {RunState::queued, "queued", true},
        {RunState::starting, "starting", true},
        {RunState::working, "working", true},
        {RunState::needsInput, "needs-input", true},
        {RunState::waitingInput, "waiting-input", false},
        {RunState::review, "review", false},
        {RunState::failed, "failed", false},
        {RunState::canceled, "canceled", false},
        {RunState::done, "done", false},
        {RunState::interrupted, "interrupted", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        AgentRun run = decodeAs<AgentRun>(minimalRun());
        run.setState(c.state);
        EXPECT_EQ(run.state, c.text);
        EXPECT_TRUE(run.stateIs(c.state));
        EXPECT_EQ(run.isActive(), c.active);
        EXPECT_EQ(pairwell::json::valueOf<RunState>(c.text), c.state);
    }
    // An open vocabulary: other texts are never active, whatever their case.
    for (const char *state : {"completed", "stopped", "", "Queued", "needs input"})
        EXPECT_FALSE(runWith(state, std::nullopt, std::nullopt, std::nullopt).isActive()) << state;
}

TEST(AgentRunDecode, ReadsEveryFieldAndReadsBackEqual)
{
    const AgentRun run = decodeAs<AgentRun>(fullRun());
    EXPECT_EQ(run.agent, Agent::gemini);
    ASSERT_TRUE(run.approval && run.approval->questions);
    EXPECT_EQ(run.approval->questions->at(0).options.at(0).title, "One");
    EXPECT_EQ(run.usage->scope, AgentRun::Usage::Scope::reported);
    EXPECT_EQ(run.usage->costEstimateUSD, 0.25);
    EXPECT_EQ(run.changes, (TaskChangesSummary{.files = 1, .added = 2, .deleted = 3}));
    EXPECT_EQ(run.handoff->previousAgentValue(), Agent::claude);
    EXPECT_EQ(run.stopRequestedAt, "");
    EXPECT_EQ(decodeAs<AgentRun>(encode(run)), run);

    const AgentRun minimal = decodeAs<AgentRun>(minimalRun());
    EXPECT_EQ(decodeAs<AgentRun>(encode(minimal)), minimal);
    EXPECT_FALSE(minimal.approval || minimal.usage || minimal.resumableStop || minimal.handoff);
}

TEST(AgentRunDecode, ToleratesOpenVocabularies)
{
    Value v = fullRun();
    v["state"] = "some-future-state";
    v["handoff"]["previousAgent"] = "aider";
    v["usage"] = parse(R"({"scope": "turn"})");
    v["usage"]["costEstimateUSD"] = 12;
    const AgentRun run = decodeAs<AgentRun>(v);
    EXPECT_EQ(run.state, "some-future-state");
    EXPECT_EQ(run.handoff->previousAgent, "aider");
    EXPECT_EQ(run.handoff->previousAgentValue(), std::nullopt);
    EXPECT_FALSE(run.usage->inputTokens || run.usage->contextUsed);

    v["awaitingProvider"] = nullptr;
    v["approval"]["questions"] = nullptr;
    const AgentRun nulls = decodeAs<AgentRun>(v);
    EXPECT_FALSE(nulls.awaitingProvider.has_value());
    EXPECT_FALSE(nulls.approval->questions.has_value());
    // A key the change totals do not know is passed over by both readers.
    Value extra = fullRun();
    extra["changes"]["renamed"] = 4;
    EXPECT_EQ(test::decodeBothWays<AgentRun>(extra).changes, (TaskChangesSummary{.files = 1, .added = 2, .deleted = 3}));
}

TEST(AgentRunDecode, RejectsBrokenFields)
{
    const struct
    {
        const char *pointer;
        std::optional<Value> value; // none: remove the key
    } cases[] = {
        {"/summary", std::nullopt},
        {"/summary", Value(nullptr)},
        {"/agent", Value("claude")},
        {"/agent", Value("Codex")},
        {"/state", Value(1)},
        {"/workingFolder", std::nullopt},
        {"/resumableStop", Value("true")},
        {"/usage/scope", Value("session")},
        {"/usage/scope", std::nullopt},
        {"/usage/inputTokens", Value(12.5)},
        {"/usage/costEstimateUSD", Value("0.1")},
        {"/approval/canApprove", std::nullopt},
        {"/approval/questions/0/multiple", Value(nullptr)},
        {"/approval/questions/0/options/0/details", std::nullopt},
        {"/approval/questions", Value::object()},
        {"/taskWorkspace/worktree", std::nullopt},
        {"/changes/added", std::nullopt},
        {"/changes/files", Value(1.5)},
        {"/changes/deleted", Value(nullptr)},
        {"/changes/added", Value("2")},
        {"/handoff/previousAgent", Value(3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pointer);
        Value v = fullRun();
        const Value::json_pointer pointer(c.pointer);
        if (c.value)
            v[pointer] = *c.value;
        else
            v[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_THROW(test::decodeBothWays<AgentRun>(v), DecodeError);
    }
}

TEST(TaskAgentRecoveryDecode, RunIsOptionalRecoveryRequired)
{
    const TaskAgentRecovery bare = decodeAs<TaskAgentRecovery>(parse(R"({"recovery": {"actions": ["queue"]}})"));
    EXPECT_FALSE(bare.run.has_value());
    EXPECT_EQ(bare.recovery.actions, std::vector<std::string>{"queue"});
    EXPECT_FALSE(bare.recovery.requiresReopen.has_value());
    EXPECT_EQ(decodeAs<TaskAgentRecovery>(encode(bare)), bare);

    Value full = parse(R"({"recovery": {"actions": ["queue", "fresh"], "requiresReopen": true}})");
    full["run"] = fullRun();
    const TaskAgentRecovery recovery = decodeAs<TaskAgentRecovery>(full);
    EXPECT_EQ(recovery.run->id, "r1");
    EXPECT_EQ(decodeAs<TaskAgentRecovery>(encode(recovery)), recovery);

    EXPECT_EQ(decodeAs<std::optional<TaskAgentRecovery>>(Value(nullptr)), std::nullopt);
    for (const char *bad : {"{}", R"({"recovery": null})", R"({"recovery": {}})", R"({"recovery": {"actions": [1]}})",
                            R"({"recovery": {"actions": []}, "run": {"id": "r"}})"})
        EXPECT_THROW(decodeAs<TaskAgentRecovery>(parse(bad)), DecodeError) << bad;
}

TEST(AgentRunApproval, QuestionsAndDigestForm)
{
    const struct
    {
        std::optional<std::vector<AgentRun::Approval::Question>> questions;
        std::optional<std::string> digest;
        bool asksQuestions;
        bool hasDigest;
    } cases[] = {
        {std::nullopt, std::string(64, 'a'), false, true},
        {std::vector<AgentRun::Approval::Question>{}, std::string(64, 'F'), false, true},
        {std::vector<AgentRun::Approval::Question>{{.id = "q", .text = "t", .multiple = false, .options = {}}},
         std::string(63, '0'), true, false},
        {std::nullopt, std::string(63, '0') + "g", false, false},
        {std::nullopt, std::nullopt, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        AgentRun::Approval approval = *decodeAs<AgentRun>(fullRun()).approval;
        approval.questions = cases[i].questions;
        approval.requestDigest = cases[i].digest;
        EXPECT_EQ(approval.asksQuestions(), cases[i].asksQuestions) << i;
        EXPECT_EQ(approval.hasRequestDigest(), cases[i].hasDigest) << i;
    }
}
