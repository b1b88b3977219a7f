#include "tests/ui/conversation/ConversationFixtures.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/conversation/logic/ConversationTimeline.h"
#include "ui/conversation/logic/TranscriptFollowing.h"

#include <gtest/gtest.h>

#include <functional>

using quillmere::conversation::comesBefore;
using quillmere::conversation::ConversationEntry;
using quillmere::conversation::dictationJoin;
using quillmere::conversation::DraftJoin;
using quillmere::conversation::FollowState;
using quillmere::conversation::FollowStep;
using quillmere::conversation::handoffReplies;
using quillmere::conversation::mergePage;
using quillmere::conversation::paragraphJoin;
using quillmere::conversation::SendRoad;
using quillmere::conversation::ThreadFacts;
using quillmere::conversation::ThreadState;
namespace rules = quillmere::conversation::rules;
using quillmere::conversation::sendRoad;
using quillmere::conversation::timeline;
namespace texts = quillmere::conversation::texts;

using namespace quillmere;
using namespace quillmere::test;

namespace {

std::vector<std::string> ids(const std::vector<ConversationEntry> &entries)
{
    std::vector<std::string> out;
    for (const auto &e : entries)
        out.push_back(e.id());
    return out;
}

// A task in progress with a working codex run that can be steered, the
// agent connection ready, options loaded and a draft typed.
struct World
{
    WorkItem task = test::task("t1", "A", WorkStatus::working);
    ThreadState state;
    Workspace snapshot = test::workspace({test::task("t1", "A", WorkStatus::working)});
    std::optional<TaskConversationSubmission> pending;
    bool reconnecting = false;
    bool serviceError = false;
    bool hasSnapshot = true;

    World()
    {
        AgentRun r = threadRun("r1", "t1", "working", Agent::codex);
        r.codexTurnId = "turn-1";
        snapshot.agentRuns = {r};
        snapshot.agentAssignments = {{"t1", "r1"}};
        state.options = options();
        state.draft = "Hi";
        state.hasLoadedDraft = true;
    }
    AgentRun &latest() { return snapshot.agentRuns.front(); }
    ThreadFacts facts() const
    {
        return ThreadFacts{.task = task,
                           .state = state,
                           .workspace = hasSnapshot ? &snapshot : nullptr,
                           .pendingRequest = pending ? &*pending : nullptr,
                           .reconnecting = reconnecting,
                           .serviceError = serviceError};
    }
};

struct RuleCase
{
    const char *what;
    std::function<void(World &)> change;
    bool expected;
};

void check(const std::vector<RuleCase> &cases, const std::function<bool(const ThreadFacts &)> &rule)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.change(w);
        EXPECT_EQ(rule(w.facts()), c.expected);
    }
}

TaskAgentRecovery reopenable(std::string runId)
{
    return TaskAgentRecovery{.run = threadRun(std::move(runId), "t1", "review"),
                             .recovery = {.actions = {"queue"}, .requiresReopen = true}};
}

} // namespace

TEST(ConversationTimeline, OrdersByTimestampTextThenEntryId)
{
    const std::map<std::string, ConversationEvent> events = {
        {"9", event("9", 1, "2025-03-01T09:00:00Z")},
        {"10", event("10", 2, "2025-03-01T09:00:00Z")},
        {"blank", event("blank", 3, "2025-03-01T08:00:00Z", "message", " \n\t ")},
        {"tool", event("tool", 4, "2025-03-01T08:00:00Z", "command", "")},
        {"frac", event("frac", 5, "2025-03-01T09:00:00.5Z")},
    };
    const std::vector<WorkComment> comments = {comment("c2", "2025-03-01T09:00:00Z"),
                                               comment("c1", "2025-03-01T09:00:00Z")};
    // Blank replies leave; a blank tool row stays; ids compare as text
    // ("event:10" < "event:9"); events before comments at one instant; the
    // fractional form sorts by its characters ("." < "Z").
    EXPECT_EQ(ids(timeline(events, comments)),
              (std::vector<std::string>{"event:tool", "event:frac", "event:10", "event:9", "user:c1", "user:c2"}));
}

TEST(ConversationTimeline, ComparesCanonicallyEquivalentTextsAsEqualAndByScalarValue)
{
    // "é" precomposed and as e + combining acute are one text: the tie falls
    // to the ids. U+FF21 sorts after U+1F600 in UTF-16 but before it by scalar.
    const std::string composed = "2025-03-01T09:00:00Z\xC3\xA9", decomposed = "2025-03-01T09:00:00Ze\xCC\x81";
    const std::map<std::string, ConversationEvent> events = {
        {"b", event("b", 1, composed)},
        {"a", event("a", 2, decomposed)},
        {"emoji", event("emoji", 3, "x\xF0\x9F\x98\x80")},
        {"wide", event("wide", 4, "x\xEF\xBC\xA1")},
    };
    EXPECT_EQ(ids(timeline(events, {})), (std::vector<std::string>{"event:a", "event:b", "event:wide", "event:emoji"}));
    const ConversationEntry same1{.value = comment("c", composed)}, same2{.value = comment("c", decomposed)};
    EXPECT_FALSE(comesBefore(same1, same2));
    EXPECT_FALSE(comesBefore(same2, same1));
}

TEST(ConversationTimeline, MergesBySeqAndOffersTheNewestSixteenReplies)
{
    std::map<std::string, ConversationEvent> events;
    EXPECT_FALSE(mergePage(events, {event("a", 5, "t", "message", "first"), event("neg", -1)}).empty());
    EXPECT_FALSE(events.contains("neg"));
    EXPECT_TRUE(mergePage(events, {event("a", 4, "t", "message", "older")}).empty());
    EXPECT_FALSE(mergePage(events, {event("a", 5, "t", "message", "same seq")}).empty());
    EXPECT_EQ(events.at("a").text, "same seq");

    std::map<std::string, ConversationEvent> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.emplace("m" + std::to_string(i), event("m" + std::to_string(i), i));
    twenty.emplace("blank", event("blank", 99, "t", "message", "  "));
    twenty.emplace("tool", event("tool", 98, "t", "command", "ls"));
    const auto replies = handoffReplies(twenty);
    ASSERT_EQ(replies.size(), 16u);
    EXPECT_EQ(replies.front().seq, 20);
    EXPECT_EQ(replies.back().seq, 5);
}

TEST(ConversationRules, CanSend)
{
    const std::string limit(10'000, 'x');
    check({
              {"a task in progress with a draft", [](World &) {}, true},
              {"reconnecting", [](World &w) { w.reconnecting = true; }, false},
              {"service error", [](World &w) { w.serviceError = true; }, false},
              {"agent connection not ready", [](World &w) { w.snapshot.agentConnectionReady = false; }, false},
              {"a request pending", [](World &w) { w.pending = TaskConversationSubmission{}; }, false},
              {"stop requested", [](World &w) { w.latest().stopRequestedAt = ""; }, false},
              {"deleted", [](World &w) { w.task.deleted = true; }, false},
              {"archived", [](World &w) { w.task.archivedAt = "2025"; }, false},
              {"done, not reopenable", [](World &w) { w.task.status = WorkStatus::done; }, false},
              {"done and reopenable",
               [](World &w) {
                   w.task.status = WorkStatus::done;
                   w.state.closedRecovery = reopenable("r1");
               },
               true},
              {"only spaces and line breaks", [](World &w) { w.state.draft = " \n\u00a0\n "; }, false},
              {"10,000 units after trimming", [&](World &w) { w.state.draft = "  " + limit + "\n"; }, true},
              {"10,001 units", [&](World &w) { w.state.draft = limit + "y"; }, false},
              {"5,000 emoji are 10,000 units",
               [](World &w) {
                   w.state.draft.clear();
                   for (int i = 0; i < 5000; ++i)
                       w.state.draft += "\xF0\x9F\x98\x80";
               },
               true},
              {"no agent to send to",
               [](World &w) {
                   w.snapshot.agentRuns.clear();
                   w.snapshot.agentAssignments.clear();
                   w.state.options.reset();
               },
               false},
          },
          rules::canSend);
}

TEST(ConversationRules, HandoffReviewAndStart)
{
    const auto stopped = [](World &w) {
        w.latest().state = "interrupted";
        w.latest().resumableStop = true;
    };
    check({
              {"working run cannot be reviewed", [](World &) {}, false},
              {"stopped, resumable", stopped, true},
              {"reviewable state",
               [](World &w) { w.latest().state = "review"; }, true},
              {"stopped but not assigned",
               [&](World &w) {
                   stopped(w);
                   w.snapshot.agentAssignments.clear();
               },
               false},
              {"stopped but in a task workspace",
               [&](World &w) {
                   stopped(w);
                   w.latest().taskWorkspace = AgentRun::TaskWorkspace{.worktree = "/w"};
               },
               false},
              {"stopped, task not in progress",
               [&](World &w) {
                   stopped(w);
                   w.task.status = WorkStatus::sent;
               },
               false},
              {"hand-off unsupported",
               [&](World &w) {
                   stopped(w);
                   w.state.options->supportsProviderHandoff.reset();
               },
               false},
          },
          rules::canReviewHandoff);
    check({
              {"active, picked up, no stop requested", [](World &) {}, true},
              {"stop requested", [](World &w) { w.latest().stopRequestedAt = "now"; }, false},
              {"not picked up", [](World &w) { w.latest().pickedUpAt.reset(); }, false},
              {"waiting for a stop to hand off", [](World &w) { w.state.handoffAfterStop = "r1"; }, false},
              {"a request pending", [](World &w) { w.pending = TaskConversationSubmission{}; }, false},
              {"no thread", [](World &w) { w.latest().threadId.reset(); }, false},
              {"reviewable", stopped, true},
          },
          rules::canStartHandoff);
}

TEST(ConversationRules, SteeringTurnReopenAndLatestRun)
{
    check({
              {"working codex turn", [](World &) {}, true},
              {"approval pending", [](World &w) { w.latest().approval = AgentRun::Approval{}; }, false},
              {"stop requested", [](World &w) { w.latest().stopRequestedAt = ""; }, false},
              {"the user asked to stop", [](World &w) { w.state.stopTarget = "r1"; }, false},
              {"no turn id", [](World &w) { w.latest().codexTurnId.reset(); }, false},
              {"claude", [](World &w) { w.latest().agent = Agent::claude; }, false},
              {"steering unsupported", [](World &w) { w.state.options->supportsCodexSteering = false; }, false},
          },
          [](const ThreadFacts &f) { return rules::steeringTurn(f) != nullptr; });

    const auto done = [](World &w) { w.task.status = WorkStatus::done; };
    check({
              {"reopenable recovery of the latest run",
               [&](World &w) {
                   done(w);
                   w.state.closedRecovery = reopenable("r1");
               },
               true},
              {"recovery of another run",
               [&](World &w) {
                   done(w);
                   w.state.closedRecovery = reopenable("r0");
               },
               false},
              {"recovery without reopen",
               [&](World &w) {
                   done(w);
                   w.state.closedRecovery = reopenable("r1");
                   w.state.closedRecovery->recovery.requiresReopen = false;
               },
               false},
              {"no queue action",
               [&](World &w) {
                   done(w);
                   w.state.closedRecovery = reopenable("r1");
                   w.state.closedRecovery->recovery.actions = {"new"};
               },
               false},
              {"not done",
               [](World &w) { w.state.closedRecovery = reopenable("r1"); }, false},
          },
          rules::canReopen);

    World w;
    w.snapshot.agentRuns = {threadRun("r0", "t1", "review"), threadRun("r1", "t1", "working"), threadRun("rx", "t2", "working")};
    w.snapshot.agentAssignments = {{"t1", "gone"}};
    EXPECT_EQ(rules::latestRun(w.facts())->id, "r0") << "an assignment to a missing run falls back to the first run";
    w.snapshot.agentAssignments = {{"t1", "r1"}};
    EXPECT_EQ(rules::latestRun(w.facts())->id, "r1");
    w.hasSnapshot = false;
    EXPECT_EQ(rules::latestRun(w.facts()), nullptr);
}

TEST(ConversationRules, ProviderChoiceEffortsAndIsolation)
{
    World w;
    w.state.provider = Agent::gemini;
    EXPECT_EQ(rules::providerChoice(w.facts()), Agent::codex) << "a run with a thread keeps its agent";
    w.latest().threadId.reset();
    EXPECT_EQ(rules::providerChoice(w.facts()), Agent::gemini);
    w.state.provider.reset();
    EXPECT_EQ(rules::providerChoice(w.facts()), Agent::claude) << "the options' default";

    w.state.effortOptions[Agent::claude] = {{.id = "opus", .efforts = {"low", "high"}}};
    EXPECT_TRUE(rules::efforts(w.facts()).empty()) << "no model chosen";
    w.state.selectedModel = "opus";
    EXPECT_EQ(rules::efforts(w.facts()), (std::vector<std::string>{"low", "high"}));

    World fresh;
    fresh.snapshot.agentRuns.clear();
    fresh.snapshot.agentAssignments.clear();
    fresh.state.provider = Agent::codex;
    EXPECT_TRUE(rules::supportsIsolation(fresh.facts()));
    EXPECT_FALSE(rules::serializedProjectFolder(fresh.facts()));
    fresh.state.provider = Agent::gemini;
    EXPECT_FALSE(rules::supportsIsolation(fresh.facts()));
    EXPECT_EQ(rules::serializedProjectFolder(fresh.facts()), "/work/project");
    fresh.state.options->supportsTaskIsolation = false;
    EXPECT_FALSE(rules::serializedProjectFolder(fresh.facts()));
}

TEST(ConversationRules, RowRunWorthShowing)
{
    struct Case
    {
        const char *what;
        std::string state;
        bool stopRequested;
        bool approval;
        WorkStatus status;
        bool expected;
    } cases[] = {
        {"active", "working", false, false, WorkStatus::todo, true},
        {"needs input, stop requested", "needs-input", true, false, WorkStatus::working, true},
        {"waiting input", "waiting-input", false, false, WorkStatus::todo, true},
        {"waiting input, stop requested", "waiting-input", true, false, WorkStatus::todo, false},
        {"approval on a stopped run", "interrupted", false, true, WorkStatus::todo, true},
        {"review while in progress", "review", false, false, WorkStatus::working, true},
        {"review while done", "review", false, false, WorkStatus::done, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AgentRun r = threadRun("r", "t", c.state);
        if (c.stopRequested)
            r.stopRequestedAt = "now";
        if (c.approval)
            r.approval = AgentRun::Approval{};
        EXPECT_EQ(rules::rowRunWorthShowing(r, c.status), c.expected);
    }
}

TEST(ConversationRules, SendRoad)
{
    const struct
    {
        const char *what;
        std::function<void(World &)> change;
        SendRoad expected;
    } cases[] = {
        {"active run: queue a comment", [](World &) {}, SendRoad::comment},
        {"needs input: queue a comment", [](World &w) { w.latest().state = "needs-input"; }, SendRoad::comment},
        {"interrupted with a thread: recover", [](World &w) { w.latest().state = "interrupted"; }, SendRoad::recover},
        {"interrupted without a thread: start again",
         [](World &w) {
             w.latest().state = "interrupted";
             w.latest().threadId.reset();
         },
         SendRoad::start},
        {"no run: start",
         [](World &w) {
             w.snapshot.agentRuns.clear();
             w.snapshot.agentAssignments.clear();
         },
         SendRoad::start},
        {"finished run, task in progress: comment", [](World &w) { w.latest().state = "review"; }, SendRoad::comment},
        {"finished run, task to do: start",
         [](World &w) {
             w.latest().state = "review";
             w.task.status = WorkStatus::todo;
         },
         SendRoad::start},
        {"done and reopenable: review first",
         [](World &w) {
             w.latest().state = "review";
             w.task.status = WorkStatus::done;
             w.state.closedRecovery = reopenable("r1");
         },
         SendRoad::reviewReopen},
        {"cannot send", [](World &w) { w.state.draft = " "; }, SendRoad::nothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.change(w);
        EXPECT_EQ(sendRoad(w.facts()), c.expected);
    }
}

TEST(ConversationTexts, Delivery)
{
    AgentRun active = threadRun("r", "t", "working", Agent::codex);
    active.codexTurnId = "turn-1";
    const AgentRun idle = threadRun("r", "t", "review", Agent::codex);
    const auto with = [](std::function<void(WorkComment &)> change) {
        WorkComment c = comment("c");
        change(c);
        return c;
    };
    const struct
    {
        WorkComment comment;
        const AgentRun *run;
        const char *expected;
    } cases[] = {
        {with([](WorkComment &c) { c.actedOnAt = "x", c.steering = "rejected"; }), &active, "Acted on"},
        {with([](WorkComment &c) { c.steering = "sending", c.steerTurnId = "turn-1"; }), &active,
         "Sending to this turn…"},
        {with([](WorkComment &c) { c.steering = "sending", c.steerTurnId = "turn-0"; }), &active,
         "Delivery unconfirmed"},
        {with([](WorkComment &c) { c.steering = "sending"; }), &active, "Delivery unconfirmed"},
        {with([](WorkComment &c) { c.steering = "sending"; }), &idle, "Sending to this turn…"},
        {with([](WorkComment &c) { c.steering = "sending", c.steerTurnId = "turn-1"; }), nullptr,
         "Delivery unconfirmed"},
        {with([](WorkComment &c) { c.steering = "accepted"; }), &active, "Added to this turn"},
        {with([](WorkComment &c) { c.steering = "rejected"; }), &active, "Turn unavailable"},
        {with([](WorkComment &c) { c.steering = "unconfirmed"; }), &active, "Delivery unconfirmed"},
        {with([](WorkComment &c) { c.delivery = "pending"; }), &active, "Queued for next turn"},
        {with([](WorkComment &c) { c.delivery = "queued"; }), &active, "Waiting for pickup"},
        {with([](WorkComment &c) { c.delivery = "needs-review"; }), &active, "Review before sending"},
        {with([](WorkComment &c) { c.delivery = "needs-review", c.pickedUpAt = "x"; }), &active,
         "Delivered · Needs review"},
        {with([](WorkComment &c) { c.delivery = "withdrawn"; }), &active, "Withdrawn"},
        {with([](WorkComment &c) { c.delivery = "local"; }), &active, "Saved"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(texts::delivery(c.comment, c.run), c.expected);
    }
}

TEST(ConversationTexts, LabelsOfChildrenEffortsRosterAndComposer)
{
    const auto child = [](std::string state, std::optional<bool> lastKnown) {
        return TaskChildAgent{.name = "Explorer", .state = std::move(state), .assignment = {}, .summary = {},
                              .parent = {}, .model = {}, .effort = {}, .lastKnown = lastKnown};
    };
    EXPECT_EQ(texts::childStatus(child("unconfirmed", true)), "Status unavailable");
    EXPECT_EQ(texts::childStatus(child("working", true)), "Last seen working");
    EXPECT_EQ(texts::childStatus(child("in-progress", std::nullopt)), "In-Progress");

    EXPECT_EQ(texts::effortLabel("xhigh"), "Extra high");
    EXPECT_EQ(texts::effortLabel("very-low"), "Very Low");
    EXPECT_EQ(texts::effortLabel("medium"), "Medium");

    EXPECT_EQ(texts::rosterLabel(0), "1 agent");
    EXPECT_EQ(texts::rosterLabel(1), "2 agents");

    const struct
    {
        bool reopen, active;
        const char *placeholder, *send;
    } composer[] = {
        {true, true, "Continue this conversation", "Reopen…"},
        {false, true, "Write a follow-up", "Queue for next turn"},
        {false, false, "Message the agent", "Send"},
    };
    for (const auto &c : composer) {
        EXPECT_EQ(texts::placeholder(c.reopen, c.active), c.placeholder);
        EXPECT_EQ(texts::sendTitle(c.reopen, c.active), c.send);
    }
    EXPECT_EQ(texts::cannotHandOff(nullptr),
              "The agent stopped, but its conversation can’t be handed off. Send a new message instead.");
}

TEST(TranscriptFollowing, FollowsAtTheBottomAndStopsWhenScrolledUp)
{
    const struct
    {
        const char *what;
        FollowState before;
        double value, maximum;
        bool loaded;
        bool follows, jump;
    } cases[] = {
        {"content shorter than the view", {true, std::nullopt}, 0, 0, true, true, false},
        {"24 px above the end still follows", {true, 1000.0}, 976, 1000, true, true, false},
        {"scrolled up past the tolerance", {true, 976.0}, 975, 1000, true, false, false},
        {"half a pixel up counts as growth", {true, 900.0}, 899.5, 1000, true, true, true},
        {"growth while following jumps", {true, 900.0}, 900, 1100, true, true, true},
        {"no jump before the first load", {true, 900.0}, 900, 1100, false, true, false},
        {"not following: stays put", {false, 500.0}, 500, 1100, true, false, false},
        {"back at the bottom follows again", {false, 500.0}, 1090, 1100, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FollowStep step = follow(c.before, c.value, c.maximum, c.loaded);
        EXPECT_EQ(step.state.followsLatest, c.follows);
        EXPECT_EQ(step.jump, c.jump);
        EXPECT_EQ(step.state.lastValue, c.value);
    }
}

TEST(ConversationRules, PreviewToolsNeedLocalToolsOrAQaBuildWithItsSwitch)
{
    const struct
    {
        bool localTools, qa, switchOn, draftLoaded;
        bool expected;
    } cases[] = {
        {true, false, false, true, true},
        {false, true, true, true, true},
        {false, true, false, true, false},  // "true" or unset is not "1"
        {false, false, true, true, false},  // a release build ignores the switch
        {true, false, false, false, false}, // not before the draft has loaded
    };
    for (const auto &c : cases) {
        World w;
        w.state.hasLoadedDraft = c.draftLoaded;
        EXPECT_EQ(rules::canUsePreviewTool(w.facts(), c.localTools, c.qa, c.switchOn), c.expected);
    }
}

TEST(ConversationRules, ComposerSheetTextJoinsTheDraftWithItsSeparatorAndRoom)
{
    const std::string full(9'999, 'x');
    const struct
    {
        const char *what;
        std::string draft;
        DraftJoin dictation, paragraph;
    } cases[] = {
        {"empty", "", {"", 10'000}, {"", 10'000}},
        {"a word", "Hi", {" ", 9'997}, {"\n\n", 9'996}},
        {"a trailing space", "Hi ", {"", 9'997}, {"\n\n", 9'995}},
        {"a trailing line feed", "Hi\n", {"", 9'997}, {"\n\n", 9'995}},
        {"a trailing no-break space", "Hi\u00a0", {"", 9'997}, {"\n\n", 9'995}},
        {"a trailing ideographic space", "Hi\u3000", {"", 9'997}, {"\n\n", 9'995}},
        {"a trailing emoji counts two units", "Hi\U0001F600", {" ", 9'995}, {"\n\n", 9'994}},
        {"one unit short of full", full, {" ", 0}, {"\n\n", 0}}, // never below 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dictationJoin(c.draft), c.dictation);
        EXPECT_EQ(paragraphJoin(c.draft), c.paragraph);
    }
}

TEST(ConversationRules, PreviewToolsNeedATaskOpenForWork)
{
    check({
              {"open", [](World &) {}, true},
              {"deleted", [](World &w) { w.task.deleted = true; }, false},
              {"archived", [](World &w) { w.task.archivedAt = "2025"; }, false},
          },
          [](const ThreadFacts &f) { return rules::canUsePreviewTool(f, true, false, false); });
}

TEST(ConversationRules, DraftTextShowsForATaskOpenForWorkWhenTheServiceDraftsTexts)
{
    const auto drafts = [](World &w) { w.state.options->supportsTaskText = true; };
    check({
              {"supported, draft loaded", drafts, true},
              {"not said", [](World &) {}, false},
              {"said false", [](World &w) { w.state.options->supportsTaskText = false; }, false},
              {"no options, so no agent either", [](World &w) { w.state.options.reset(); }, false},
              {"draft not loaded",
               [&](World &w) {
                   drafts(w);
                   w.state.hasLoadedDraft = false;
               },
               false},
              {"deleted",
               [&](World &w) {
                   drafts(w);
                   w.task.deleted = true;
               },
               false},
              {"archived",
               [&](World &w) {
                   drafts(w);
                   w.task.archivedAt = "2025";
               },
               false},
          },
          rules::canDraftText);
}

TEST(ConversationRules, CodexGoalShowsForACodexThreadOfATaskInProgressDoneOrArchived)
{
    const auto goals = [](World &w) { w.state.options->supportsCodexGoals = true; };
    const auto with = [&](std::function<void(World &)> change) {
        return [goals, change](World &w) {
            goals(w);
            change(w);
        };
    };
    check({
              {"a Codex thread in progress", goals, true},
              {"goals not said", [](World &) {}, false},
              {"done", with([](World &w) { w.task.status = WorkStatus::done; }), true},
              {"to do", with([](World &w) { w.task.status = WorkStatus::todo; }), false},
              {"to do but archived",
               with([](World &w) {
                   w.task.status = WorkStatus::todo;
                   w.task.archivedAt = "2025";
               }),
               true},
              {"deleted", with([](World &w) { w.task.deleted = true; }), false},
              {"no thread yet", with([](World &w) { w.latest().threadId.reset(); }), false},
              {"a Claude run", with([](World &w) { w.latest().agent = Agent::claude; }), false},
              {"no run", with([](World &w) { w.snapshot.agentRuns.clear(); }), false},
          },
          rules::canOpenCodexGoal);
}

TEST(ConversationRules, SkillsAndCommandsNeedAFolderToLookIn)
{
    const auto lists = [](World &w) { w.state.options->supportsAgentActions = true; };
    const auto with = [&](std::function<void(World &)> change) {
        return [lists, change](World &w) {
            lists(w);
            change(w);
        };
    };
    const auto noFolder = [](World &w) { w.state.options->workingFolder = ""; };
    check({
              {"listed, a folder and a thread", lists, true},
              {"not said", [](World &) {}, false},
              {"no working folder but a thread", with(noFolder), true},
              {"neither folder nor thread",
               with([&](World &w) {
                   noFolder(w);
                   w.latest().threadId.reset();
               }),
               false},
              {"archived", with([](World &w) { w.task.archivedAt = "2025"; }), false},
              {"deleted", with([](World &w) { w.task.deleted = true; }), false},
          },
          rules::canListAgentActions);
}

TEST(ConversationRules, DraftTextTakesTheRunsModelAndEffortBeforeTheComposersChoice)
{
    World w;
    w.state.selectedModel = "gpt-5";
    w.state.selectedEffort = "low";
    w.state.options->agentModels = {{.agent = pairwell::PhoneAgent::claude, .id = "gpt-5", .title = "Not Codex's"},
                                    {.agent = pairwell::PhoneAgent::codex, .id = "gpt-5", .title = "GPT-5"},
                                    {.agent = pairwell::PhoneAgent::codex, .id = "o3", .title = "o3 (run)"}};
    EXPECT_EQ(rules::taskTextChoice(w.facts(), Agent::codex),
              (rules::TaskTextChoice{.agent = Agent::codex, .model = "gpt-5", .modelTitle = "GPT-5", .effort = "low"}));
    w.latest().model = "o3";
    w.latest().effort = "high";
    EXPECT_EQ(rules::taskTextChoice(w.facts(), Agent::codex),
              (rules::TaskTextChoice{.agent = Agent::codex, .model = "o3", .modelTitle = "o3 (run)", .effort = "high"}));
    // A model no choice of that agent names keeps no title; no model, none.
    EXPECT_EQ(rules::taskTextChoice(w.facts(), Agent::gemini).modelTitle, std::nullopt);
    w.latest().model.reset();
    w.state.selectedModel.reset();
    EXPECT_EQ(rules::taskTextChoice(w.facts(), Agent::codex),
              (rules::TaskTextChoice{.agent = Agent::codex, .model = std::nullopt, .modelTitle = std::nullopt,
                                     .effort = "high"}));
}

TEST(ConversationRules, TheCouncilIsOfferedWhileTheOptionsSayItIs)
{
    check({
              {"supported", [](World &w) { w.state.options->supportsAgentCouncil = true; }, true},
              {"not said", [](World &) {}, false},
              {"no options", [](World &w) { w.state.options.reset(); }, false},
          },
          rules::offersCouncil);

    auto supported = options();
    supported.supportsAgentCouncil = true;
    const struct
    {
        const char *what;
        ConversationEvent event;
        std::optional<ConversationAgentOptions> options;
        bool offered;
    } cases[] = {
        {"a council result", event("council-result:c1", 1, "t", "message", "Use it.", "c1"), supported, true},
        {"without its run", event("council-result:c1", 1, "t", "message", "Use it."), supported, false},
        {"an ordinary reply", event("e1", 1, "t", "message", "Use it.", "r1"), supported, false},
        {"options without the council", event("council-result:c1", 1, "t", "message", "Use it.", "c1"), options(),
         false},
        {"no options yet", event("council-result:c1", 1, "t", "message", "Use it.", "c1"), std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rules::offersAdvice(c.event, c.options), c.offered) << c.what;
}
