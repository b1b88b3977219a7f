#include "tests/ui/conversation/ControllerHarness.h"

#include "platform/screenreader/ScreenReader.h"

#include <QSignalSpy>

using quillmere::conversation::HandoffReview;
using quillmere::conversation::TaskConversationController;
namespace rules = quillmere::conversation::rules;

using namespace quillmere;
using namespace quillmere::test;

namespace {

json::Value inputOf(const json::Value &request)
{
    json::Value input = request.at("input");
    if (input.contains("requestKey")) {
        EXPECT_TRUE(input.at("requestKey").get<std::string>().starts_with("mac:composer:"));
        input["requestKey"] = "<key>";
    }
    return input;
}

} // namespace

TEST(TaskConversationController, SubmitSendsOneRequestChosenByTheRun)
{
    const struct
    {
        const char *what;
        std::function<void(Workspace &)> change;
        std::function<void(TaskConversationController &)> pick;
        const char *method;
        json::Value input;
    } cases[] = {
        {"active run: a comment for the next turn", [](Workspace &) {}, [](TaskConversationController &) {},
         "add_user_comment", {{"taskId", "t1"}, {"text", "Do it"}, {"notifyAgent", true}, {"requestKey", "<key>"}}},
        {"interrupted with a thread: recover in queue mode",
         [](Workspace &w) { w.agentRuns[0].state = "interrupted"; }, [](TaskConversationController &) {},
         "recover_agent_run",
         {{"taskId", "t1"}, {"expectedRunId", "r1"}, {"expectedRevision", 1}, {"mode", "queue"},
          {"message", "Do it"}, {"requestKey", "<key>"}}},
        {"no run: start on the task's board, no model or effort",
         [](Workspace &w) {
             w.agentRuns.clear();
             w.agentAssignments.clear();
         },
         [](TaskConversationController &) {}, "move_task",
         {{"id", "t1"}, {"expectedRevision", 1}, {"status", "Sent to agent"}, {"agent", "claude-code"},
          {"dispatchComment", "Do it"}, {"requestKey", "<key>"}}},
        {"codex with a separate workspace",
         [](Workspace &w) {
             w.agentRuns.clear();
             w.agentAssignments.clear();
         },
         [](TaskConversationController &c) {
             c.setProvider(Agent::codex);
             c.setSelectedModel("gpt");
             c.setSelectedEffort("high");
             c.setIsolatesFiles(true);
         },
         "native_start_isolated_task",
         {{"id", "t1"}, {"expectedRevision", 1}, {"status", "Sent to agent"}, {"agent", "codex"}, {"model", "gpt"},
          {"effort", "high"}, {"dispatchComment", "Do it"}, {"requestKey", "<key>"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ControllerHarness t;
        t.h.handlers[c.method] = [](const json::Value &) { return data(json::Value::object()); };
        t.publish(c.change);
        auto &thread = t.open();
        c.pick(thread);
        thread.updateDraft("\n  Do it \n");
        thread.submit();
        thread.submit(); // in flight: nothing more
        t.h.settle();
        t.h.event({{"event", "task-run"}, {"task", "t1"}}); // as the service follows its reply
        t.h.settle();
        const auto sent = t.h.requests(c.method);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(inputOf(sent[0]), c.input);
        EXPECT_EQ(thread.state().draft, "") << "the accepted text leaves the composer";
        EXPECT_FALSE(thread.pendingRequest());
    }
}

TEST(TaskConversationController, WriteKeepsFailedRequestsForRetryWithTheSameKey)
{
    ControllerHarness t;
    auto &thread = t.open();
    thread.updateDraft("First");
    thread.submit();
    t.h.reply("add_user_comment", failure("SERVICE_TIMEOUT", "No reply."));
    t.h.settle();
    ASSERT_TRUE(thread.pendingRequest());
    EXPECT_EQ(thread.pendingRequest()->retryError, "No reply.");
    EXPECT_EQ(thread.errorLine(), "No reply.");
    EXPECT_FALSE(rules::canSend(thread.facts()));
    thread.submit(); // a new message waits for the failed one
    EXPECT_EQ(t.h.requests("add_user_comment").size(), 1u);

    thread.retry();
    t.h.reply("add_user_comment", data(json::Value::object()));
    t.h.event({{"event", "task-run"}, {"task", "t1"}});
    t.h.settle();
    const auto sent = t.h.requests("add_user_comment");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(keyOf(sent[0]), keyOf(sent[1]));
    EXPECT_FALSE(thread.pendingRequest());
    EXPECT_EQ(thread.state().draft, "");

    // A first attempt the service rejects is dropped; its message shows and
    // the draft stays for editing.
    thread.updateDraft("Too much");
    thread.submit();
    t.h.reply("add_user_comment", {{"error", {{"code", "TOO_LARGE"}, {"message", "This request is too large."}, {"rejected", true}}}});
    t.h.settle();
    EXPECT_FALSE(thread.pendingRequest());
    EXPECT_EQ(thread.state().error, "This request is too large.");
    EXPECT_EQ(thread.state().draft, "Too much");
}

TEST(TaskConversationController, ACompletionAfterTheThreadIsGoneSettlesTheModel)
{
    ControllerHarness t;
    auto &thread = t.open();
    thread.updateDraft("Later");
    thread.submit();
    const std::size_t reads = t.h.requests("native_task_conversation").size();
    t.controller.reset();
    t.h.reply("add_user_comment", data(json::Value::object()));
    t.h.settle();
    EXPECT_TRUE(t.h.drafts().submissions().empty());
    EXPECT_EQ(t.h.requests("native_task_conversation").size(), reads) << "no thread refresh without a thread";
}

TEST(TaskConversationController, RefreshPagesForwardAndEndsWhenAPageMakesNoProgress)
{
    ControllerHarness t;
    int calls = 0;
    t.h.handlers["native_task_conversation"] = [&](const json::Value &input) {
        ++calls;
        if (!input.contains("after"))
            return page({event("a", 1), event("b", 2)}, true, 40,
                        std::vector<ConversationEvent>{event("r1:child:thread:1", 3, "t", "child", "{}", "r1")});
        // A service that keeps saying "more" without anything new.
        return page({event("b", 2)}, true);
    };
    auto &thread = t.open();
    const auto reads = t.h.requests("native_task_conversation");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].at("input"), (json::Value{{"task", "t1"}, {"childRun", "r1"}}));
    EXPECT_EQ(reads[1].at("input"), (json::Value{{"task", "t1"}, {"childRun", "r1"}, {"after", 2}}));
    EXPECT_EQ(t.h.requests("native_task_comments").size(), 1u);
    EXPECT_EQ(thread.state().cursor, 2);
    EXPECT_EQ(thread.state().previous, 40);
    EXPECT_EQ(thread.state().rosterChildren.size(), 1u);
    EXPECT_TRUE(thread.state().hasLoadedConversation);
}

TEST(TaskConversationController, RefreshKeepsChildrenOfTheSameRunAndDropsStaleComments)
{
    ControllerHarness t;
    auto &thread = t.open();
    EXPECT_EQ(thread.state().cursor, 0) << "an empty first page sets the cursor";

    // The latest run changes while a page is in flight: its events land, its
    // children do not.
    t.h.handlers.erase("native_task_conversation");
    t.h.event({{"event", "task-run"}, {"task", "t1"}});
    ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("native_task_conversation") > 0; }));
    EXPECT_EQ(t.h.lastRequest("native_task_conversation").at("input").at("after"), 0);
    t.publish([](Workspace &w) {
        w.agentRuns.insert(w.agentRuns.begin(), threadRun("r2", "t1", "working"));
        w.agentAssignments["t1"] = "r2";
    });
    t.h.handlers["native_task_comments"] = [](const json::Value &) { return comments(0, false, {comment("c")}); };
    t.h.reply("native_task_conversation",
              page({event("e", 5)}, false, std::nullopt, std::vector<ConversationEvent>{event("x", 1, "t", "child")}));
    t.h.settle();
    EXPECT_TRUE(thread.state().events.contains("e"));
    EXPECT_TRUE(thread.state().rosterChildren.empty());
    EXPECT_TRUE(thread.state().comments.empty()) << "revision 0 is older than the 1 held";
    EXPECT_EQ(thread.state().commentsRevision, 1);
}

// A Send costs one read of the conversation and one of the changes: the
// service's "changed" (written before its reply) and "task-run" (after it)
// ask for them, whether its lines arrive in one piece or apart. The request
// shows until the read that follows it lands.
TEST(TaskConversationController, ASendReadsTheConversationAndTheChangesOnce)
{
    for (const bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "the lines apart" : "the lines in one piece");
        ControllerHarness t;
        // A workspace with a change log: a "changed" reads only what changed.
        const ChangeMark mark{.log = "L", .revision = 1};
        t.publish([&](Workspace &w) {
            w.allTasksOrder = {"t1"};
            w.changes = mark;
        });
        WorkspaceChanges nothing;
        nothing.changes = mark;
        nothing.workspace = t.h.snapshot;
        nothing.workspace->tasks.clear();
        nothing.workspace->allTasksOrder.clear();
        nothing.workspace->changes.reset();
        t.h.handlers["changes_since"] = [nothing](const json::Value &) { return data(encode(nothing)); };
        auto &thread = t.open();
        t.h.handlers.erase("native_task_conversation"); // each read waits for its page
        const auto conversationReads = [&] { return t.h.requests("native_task_conversation").size(); };
        const auto changeReads = [&] { return t.h.requests("changes_since").size() + t.h.requests("snapshot").size(); };
        const std::size_t conversationBefore = conversationReads();
        const std::size_t changesBefore = changeReads();

        thread.updateDraft("Also check the tests");
        thread.submit();
        ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("add_user_comment") > 0; }));
        t.h.event({{"event", "changed"}});
        if (apart) {
            ASSERT_TRUE(waitUntil([&] { return t.h.clock().waiting > 0; }));
            t.h.clock().fire();
            t.h.settle();
        }
        t.h.reply("add_user_comment", data(json::Value::object()));
        if (apart)
            QCoreApplication::processEvents();
        t.h.event({{"event", "task-run"}, {"task", "t1"}});
        QCoreApplication::processEvents();
        EXPECT_TRUE(thread.pendingRequest()) << "the request shows until the read that follows it lands";
        for (int round = 0; round < 4; ++round) {
            t.h.clock().fire();
            t.h.settle();
            while (t.h.unanswered("native_task_conversation") > 0)
                t.h.reply("native_task_conversation", page({}));
            t.h.settle();
        }
        EXPECT_EQ(conversationReads(), conversationBefore + 1);
        EXPECT_EQ(changeReads(), changesBefore + 1);
        EXPECT_FALSE(thread.pendingRequest());
        EXPECT_EQ(thread.state().draft, "");
    }
}

// Should the service's events never follow its reply, the thread reads the
// conversation once of its own accord, and the request stays until that lands.
TEST(TaskConversationController, ATakenRequestNoEventFollowsIsReadOnce)
{
    ControllerHarness t;
    auto &thread = t.open();
    t.h.handlers.erase("native_task_conversation");
    const std::size_t before = t.h.requests("native_task_conversation").size();
    thread.updateDraft("Also check the tests");
    thread.submit();
    ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("add_user_comment") > 0; }));
    t.h.reply("add_user_comment", data(json::Value::object()));
    t.h.settle();
    EXPECT_TRUE(thread.pendingRequest());
    ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("native_task_conversation") > 0; }))
        << "no read of the conversation after the reply";
    EXPECT_TRUE(thread.pendingRequest()) << "off before the read that shows it landed";
    t.h.reply("native_task_conversation", page({}));
    t.h.settle();
    EXPECT_FALSE(thread.pendingRequest());
    EXPECT_EQ(t.h.requests("native_task_conversation").size(), before + 1);
}

TEST(TaskConversationController, ComposerAcceptedClearsOnlyThePendingRequest)
{
    ControllerHarness t;
    auto &thread = t.open();
    thread.updateDraft("Queue me");
    thread.submit();
    ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("add_user_comment") > 0; }));
    const std::string key = keyOf(t.h.lastRequest("add_user_comment"));

    t.h.handlers["native_task_comments"] = [&](const json::Value &input) {
        return comments(2, input.value("composerRequestKey", "") == key);
    };
    t.h.event({{"event", "task-run"}, {"task", "t1"}});
    t.h.settle();
    EXPECT_EQ(t.h.lastRequest("native_task_comments").at("input").at("composerRequestKey"), key);
    EXPECT_FALSE(thread.pendingRequest()) << "the service stored the request";
    EXPECT_EQ(thread.state().draft, "");
}

// A message the service took never comes back as the stored draft, whichever
// road told the app it was taken; a text typed since it went stays.
TEST(TaskConversationController, ATakenMessageEmptiesTheStoredDraft)
{
    const struct
    {
        const char *road;
        std::function<void(ControllerHarness &, const std::string &key)> taken;
        const char *typedMeanwhile;
        const char *stored;
    } cases[] = {
        {"the reply, thread open",
         [](ControllerHarness &t, const std::string &) { t.h.reply("add_user_comment", data(json::Value::object())); },
         nullptr, ""},
        {"the reply, thread gone",
         [](ControllerHarness &t, const std::string &) {
             t.controller.reset();
             t.h.reply("add_user_comment", data(json::Value::object()));
         },
         nullptr, ""},
        {"the comments read after a relaunch of the thread",
         [](ControllerHarness &t, const std::string &key) {
             t.h.handlers["native_task_comments"] = [key](const json::Value &input) {
                 return comments(2, input.value("composerRequestKey", "") == key);
             };
             t.h.event({{"event", "task-run"}, {"task", "t1"}});
         },
         nullptr, ""},
        {"the reply, a new text typed meanwhile",
         [](ControllerHarness &t, const std::string &) { t.h.reply("add_user_comment", data(json::Value::object())); },
         "And another thing", "And another thing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.road);
        ControllerHarness t;
        auto &thread = t.open();
        thread.updateDraft("  Why is the cache stale?\n");
        t.h.settle();
        thread.submit();
        ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("add_user_comment") > 0; }));
        if (c.typedMeanwhile)
            thread.updateDraft(c.typedMeanwhile);
        c.taken(t, keyOf(t.h.lastRequest("add_user_comment")));
        t.h.settle();
        EXPECT_EQ(t.h.lastRequest("native_task_save_draft").at("input").at("text"), c.stored);
        if (t.controller) {
            EXPECT_EQ(thread.state().draft, c.typedMeanwhile ? c.typedMeanwhile : "");
        }
    }
}

TEST(TaskConversationController, SignalsDuringARefreshCauseExactlyOneMore)
{
    ControllerHarness t;
    auto &thread = t.open();
    t.h.handlers.erase("native_task_conversation");
    const std::size_t before = t.h.requests("native_task_conversation").size();
    t.h.event({{"event", "task-run"}, {"task", "t1"}});
    ASSERT_TRUE(waitUntil([&] { return t.h.unanswered("native_task_conversation") == 1; }));
    for (int i = 0; i < 5; ++i)
        t.h.event({{"event", "task-run"}, {"task", "t1"}});
    QCoreApplication::processEvents();
    t.h.reply("native_task_conversation", page({}));
    t.h.reply("native_task_conversation", page({}));
    t.h.settle();
    EXPECT_EQ(t.h.requests("native_task_conversation").size(), before + 2);
    (void)thread;
}

TEST(TaskConversationController, OnlyARunChangeOfItsOwnTaskReadsTheConversationAgain)
{
    const struct
    {
        const char *task;
        std::size_t reads;
    } cases[] = {{"t2", 0}, {"t1", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.task);
        ControllerHarness t;
        auto &thread = t.open();
        const std::size_t before = t.h.requests("native_task_conversation").size();
        t.h.event({{"event", "task-run"}, {"task", c.task}});
        t.h.settle();
        EXPECT_EQ(t.h.requests("native_task_conversation").size(), before + c.reads);
        (void)thread;
    }
}

TEST(TaskConversationController, DraftLoadsOnceAndAPendingModelDraftWins)
{
    ControllerHarness t;
    t.h.handlers.erase("native_task_draft");
    auto &thread = t.open();
    // Before the stored draft has loaded: typing is not saved, and a skill's
    // insert is refused rather than overwritten by the load.
    thread.updateDraft("typed early");
    EXPECT_FALSE(thread.insertInvocation("/review"));
    EXPECT_TRUE(t.h.requests("native_task_save_draft").empty());

    t.h.drafts().store("t1", "unsent"); // a draft the service has not confirmed
    t.h.reply("native_task_draft", data({{"text", "stored"}}));
    t.h.settle();
    EXPECT_TRUE(thread.state().hasLoadedDraft);
    EXPECT_EQ(thread.state().draft, "unsent");
    EXPECT_EQ(t.h.lastRequest("native_task_save_draft").at("input").at("text"), "unsent");

    EXPECT_TRUE(thread.insertInvocation("/review"));
    EXPECT_EQ(thread.state().draft, "/review unsent");
    EXPECT_TRUE(thread.appendDraft("more", "\n\n"));
    EXPECT_EQ(thread.state().draft, "/review unsent\n\nmore");
    EXPECT_FALSE(thread.appendDraft(std::string(10'000, 'x'), ""));
    EXPECT_EQ(thread.state().draft, "/review unsent\n\nmore");

    const std::size_t saves = t.h.requests("native_task_save_draft").size();
    thread.updateDraft(std::string(10'001, 'x'));
    t.h.settle();
    EXPECT_EQ(t.h.requests("native_task_save_draft").size(), saves) << "over the bound: shown, not saved";

    t.h.store().announceConnectionChange();
    t.h.settle();
    EXPECT_EQ(t.h.requests("native_task_draft").size(), 1u) << "read once per thread";
}

TEST(TaskConversationController, AQuoteGoesAfterTheDraftOnlyWhileItsPopoverIsOpen)
{
    const struct
    {
        const char *what;
        std::string draft;
        const char *quoted;  // the reply whose popover is open
        const char *from;    // the reply the quote comes from
        std::size_t quoteLength;
        bool taken;
        std::string after;
    } cases[] = {
        {"into an empty draft", "", "e1", "e1", 3, true, "> q\n\n"},
        {"after text", "Hi", "e1", "e1", 3, true, "Hi\n\n> q\n\n"},
        {"from a reply whose popover closed", "Hi", "e2", "e1", 3, false, "Hi"},
        {"exactly at the limit", "", "e1", "e1", 9'998, true, ""},
        {"one past the limit", "x", "e1", "e1", 9'996, false, "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ControllerHarness t;
        auto &thread = t.open();
        thread.updateDraft(c.draft);
        thread.quoteReply(event(c.quoted, 1));
        const std::string quote = c.quoteLength == 3 ? "> q" : std::string(c.quoteLength, 'q');
        EXPECT_EQ(thread.insertQuote(c.from, quote), c.taken);
        if (c.quoteLength == 3)
            EXPECT_EQ(thread.state().draft, c.after);
        else
            EXPECT_EQ(thread.state().draft.size(), c.taken ? 10'000 : c.draft.size());
        EXPECT_EQ(thread.state().quotedReply.has_value(), !c.taken) << "taken closes the popover";
    }
}

TEST(TaskConversationController, TheQuotePopoverOpensOnlyOnceTheDraftHasLoadedAndClosesForItsOwnReply)
{
    ControllerHarness t;
    t.h.handlers.erase("native_task_draft");
    auto &thread = t.open();
    thread.quoteReply(event("e1", 1));
    EXPECT_FALSE(thread.state().quotedReply) << "the draft has not loaded";
    t.h.reply("native_task_draft", data({{"text", ""}}));
    t.h.settle();
    thread.quoteReply(event("e1", 1));
    ASSERT_TRUE(thread.state().quotedReply);
    thread.dismissQuote("e2");
    EXPECT_TRUE(thread.state().quotedReply) << "another reply's popover closing leaves this one";
    thread.dismissQuote("e1");
    EXPECT_FALSE(thread.state().quotedReply);
}

TEST(TaskConversationController, HandoffAfterStop)
{
    const struct
    {
        const char *what;
        bool stopFails;
        const char *endState;
        bool resumable;
        bool reviewOpens;
        std::optional<std::string> error;
    } cases[] = {
        {"stopped run becomes reviewable", false, "interrupted", true, true, std::nullopt},
        {"stopped run that cannot be handed off", false, "failed", false, false,
         "Codex stopped, but its conversation can’t be handed off. Send a new message instead."},
        {"the stop itself fails", true, nullptr, false, false, "Run is busy."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ControllerHarness t;
        t.h.handlers["native_task_stop"] = [&](const json::Value &) {
            return c.stopFails ? failure("BUSY", "Run is busy.") : data(json::Value::object());
        };
        auto &thread = t.open();
        ASSERT_TRUE(rules::canStartHandoff(thread.facts()));
        thread.startHandoff();
        EXPECT_TRUE(thread.state().confirmingHandoffStop);
        thread.confirmHandoffStop();
        EXPECT_EQ(thread.state().handoffAfterStop, "r1");
        t.h.settle();
        EXPECT_EQ(t.h.lastRequest("native_task_stop").at("input"), (json::Value{{"runId", "r1"}}));
        if (c.endState) {
            // "failed" is reviewable but the run is in a task workspace.
            t.publish([&](Workspace &w) {
                w.agentRuns[0].state = c.endState;
                w.agentRuns[0].resumableStop = c.resumable;
                if (!c.reviewOpens)
                    w.agentRuns[0].taskWorkspace = AgentRun::TaskWorkspace{.worktree = "/w"};
            });
        }
        EXPECT_FALSE(thread.state().handoffAfterStop);
        EXPECT_EQ(thread.handoffReview().has_value(), c.reviewOpens);
        EXPECT_EQ(thread.state().error, c.error);
    }
}

TEST(TaskConversationController, TriggersResetStopTargetCloseSendOptionsAndSpeak)
{
    ControllerHarness t;
    platform::FakeScreenReader reader;
    auto &thread = t.open();
    thread.setScreenReader(&reader);
    t.h.window().setIsWorkspaceWindowActive(true);
    thread.setShowsSendOptions(true);
    t.publish([](Workspace &w) {
        w.agentRuns[0].state = "needs-input";
        w.agentRuns[0].approval = AgentRun::Approval{};
    });
    EXPECT_FALSE(thread.state().showsSendOptions) << "the steerable turn ended";
    EXPECT_EQ(reader.announced, (std::vector<QString>{"Needs you"}));

    thread.requestStop();
    EXPECT_EQ(thread.state().stopTarget, "r1");
    t.publish([](Workspace &w) { w.agentRuns[0].summary = "Still asking"; });
    EXPECT_EQ(thread.state().stopTarget, "r1") << "the same active run keeps the confirmation";

    t.publish([](Workspace &w) {
        w.agentRuns.insert(w.agentRuns.begin(), threadRun("r2", "t1", "working"));
        w.agentAssignments["t1"] = "r2";
    });
    EXPECT_FALSE(thread.state().stopTarget);
}

TEST(TaskConversationController, AHandOffIsReviewedWithTheFolderAndModelsOrSendsTheUserToSettings)
{
    const std::vector<pairwell::AgentModelChoice> models{
        {.agent = pairwell::PhoneAgent::gemini, .id = "gemini-2.5-pro", .title = "Gemini 2.5 Pro"}};
    const struct
    {
        const char *what;
        const char *state;
        std::function<void(ConversationAgentOptions &)> change;
        bool reviews;
        bool settings;
    } cases[] = {
        {"a finished run", "review", [](ConversationAgentOptions &) {}, true, false},
        {"a run still working", "working", [](ConversationAgentOptions &) {}, false, false},
        {"no working folder", "review", [](ConversationAgentOptions &o) { o.workingFolder.reset(); }, false, false},
        {"an empty working folder", "review", [](ConversationAgentOptions &o) { o.workingFolder = ""; }, false,
         false},
        {"no other agent to take over", "review",
         [](ConversationAgentOptions &o) { o.availableAgents = {Agent::codex}; }, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ControllerHarness t;
        ConversationAgentOptions o = options();
        o.agentModels = models;
        c.change(o);
        t.h.handlers["native_agent_options"] = [o](const json::Value &) { return data(encode(o)); };
        t.h.handlers["native_task_conversation"] = [](const json::Value &) {
            return page({event("e1", 1, "2025-03-01T09:00:00Z", "message", "Cache is stale.", "r1"),
                         event("e2", 2, "2025-03-01T09:01:00Z", "message", "  \n ", "r1")});
        };
        t.publish([&](Workspace &w) { w.agentRuns[0].state = c.state; });
        auto &thread = t.open();
        thread.reviewHandoff();
        ASSERT_EQ(thread.handoffReview().has_value(), c.reviews);
        const auto *sheet = t.h.window().sheet() ? std::get_if<WorkspaceSheet::Plain>(&t.h.window().sheet()->value)
                                                : nullptr;
        EXPECT_EQ(sheet && *sheet == WorkspaceSheet::Plain::settings, c.settings);
        if (!c.reviews)
            continue;
        const HandoffReview &review = *thread.handoffReview();
        EXPECT_EQ(review.runId, "r1");
        EXPECT_EQ(review.folder, "/work/project");
        EXPECT_EQ(review.models, models);
        EXPECT_EQ(review.providers, (std::vector<Agent>{Agent::claude, Agent::gemini}));
        ASSERT_EQ(review.replies.size(), 1u) << "a blank reply is not offered";
        EXPECT_EQ(review.replies[0].id, "e1");
    }
}

TEST(TaskConversationController, LoadsEarlierPagesOncePerCursor)
{
    ControllerHarness t;
    t.h.handlers["native_task_conversation"] = [](const json::Value &input) {
        if (input.contains("before"))
            return page({event("old", 1, "2025-01-01T00:00:00Z")}, false, std::nullopt);
        return page({event("new", 9)}, false, 8);
    };
    auto &thread = t.open();
    ASSERT_EQ(thread.state().previous, 8);
    run(thread.loadEarlier(7)); // a stale cursor does nothing
    EXPECT_EQ(t.h.requests("native_task_conversation").size(), 1u);
    run(thread.loadEarlier(8));
    EXPECT_EQ(t.h.lastRequest("native_task_conversation").at("input"), (json::Value{{"task", "t1"}, {"before", 8}}));
    EXPECT_FALSE(thread.state().previous);
    EXPECT_EQ(thread.entries().front().id(), "event:old");
    EXPECT_EQ(thread.state().cursor, 9) << "earlier pages leave the forward cursor";
}

TEST(TaskConversationController, AStartedCouncilEmptiesTheDraftItsQuestionCameFrom)
{
    const struct
    {
        const char *what;
        std::string draft;
        std::string question;
        std::string after;
    } cases[] = {
        {"the same question", "Which queue?", "Which queue?", ""},
        {"blanks and line breaks around it", "  Which queue?\n\n", "Which queue?", ""},
        {"another question", "Which queue? And why?", "Which queue?", "Which queue? And why?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ControllerHarness t;
        auto &thread = t.open();
        thread.updateDraft(c.draft);
        thread.councilSubmitted(c.question);
        EXPECT_EQ(thread.state().draft, c.after);
    }
}

// Whether the service keeps Codex goals becomes known only once a Codex run
// has started: the open conversation reads the options again when its run
// starts, gets its thread or changes state, and not otherwise.
TEST(TaskConversationController, TheOptionsAreReadAgainWhenTheRunChanges)
{
    ControllerHarness t(false);
    bool goals = false;
    t.h.handlers["native_agent_options"] = [&goals](const json::Value &) {
        ConversationAgentOptions o = options();
        o.supportsCodexGoals = goals;
        return data(encode(o));
    };
    auto &thread = t.open();
    ASSERT_EQ(t.h.requests("native_agent_options").size(), 1u);
    EXPECT_FALSE(rules::canOpenCodexGoal(thread.facts()));

    t.publish([](Workspace &w) {
        w.agentRuns = {threadRun("r1", "t1", "starting", Agent::codex)};
        w.agentAssignments = {{"t1", "r1"}};
    });
    EXPECT_EQ(t.h.requests("native_agent_options").size(), 2u) << "a new run";
    goals = true; // its handshake said Codex keeps goals
    t.publish([](Workspace &w) {
        w.agentRuns[0].state = "working";
        w.agentRuns[0].threadId = "thread-1";
    });
    EXPECT_EQ(t.h.requests("native_agent_options").size(), 3u) << "its thread";
    EXPECT_TRUE(rules::canOpenCodexGoal(thread.facts())) << "without opening the conversation again";

    t.publish([](Workspace &w) { w.tasks[0].title = "Renamed"; });
    EXPECT_EQ(t.h.requests("native_agent_options").size(), 3u) << "nothing of the run changed";
}
