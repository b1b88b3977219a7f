// The agent run section and the run status line against a model whose
// service is the test: what they show for a run, and exactly what they send.
#include "tests/support/AgentRuns.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/task/details/AgentRunStatus.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/RunDetails.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::task::AgentRunStatus;
using quillmere::task::PanelSheet;
using quillmere::task::RunDetails;

using namespace quillmere;
using namespace quillmere::test;

namespace {

AgentRun detailsRun(Agent agent, std::string state, std::optional<std::string> thread = "abc")
{
    AgentRun r = agentRun("run-1", "t1", std::move(state), agent);
    r.workingFolder = "/work/project";
    r.threadId = std::move(thread);
    return r;
}

Workspace readyWorkspace(bool ready)
{
    Workspace w = test::workspace({test::task("t1", "Fix the build")});
    w.agentConnectionReady = ready;
    return w;
}

// The window holding the section, shown, so visibility reads as the user sees it.
struct Shown
{
    explicit Shown(FakeWorkspace &live, AgentRun shown, std::int64_t revision = 4)
    {
        window.resize(400, 500);
        section = new RunDetails(*live.model, std::move(shown), revision, &window);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    RunDetails *section;
};

const json::Value *lastHeld(FakeTransport &fake, const std::string &name)
{
    for (auto it = fake.held.rbegin(); it != fake.held.rend(); ++it)
        if ((*it)["name"] == name)
            return &*it;
    return nullptr;
}

void fail(FakeTransport &fake, const json::Value &request, const std::string &code)
{
    fake.sendLine(json::Value{{"id", request["id"]}, {"error", {{"code", code}, {"message", "It did not open."}}}});
}

} // namespace

TEST(RunSection, ShowsWhatTheRunAllows)
{
    FakeWorkspace live(readyWorkspace(true));
    struct Case
    {
        const char *name;
        AgentRun run;
        bool open, stop, hint;
        const char *openTitle;
    };
    AgentRun approval = detailsRun(Agent::codex, "needs-input");
    approval.approval = AgentRun::Approval{.id = "ap1", .title = "Run npm test?", .details = "npm test", .canApprove = true, .questions = std::nullopt, .requestDigest = std::nullopt, .canReviewRemotely = std::nullopt};
    approval.summary = "Running the tests";
    const Case cases[] = {
        {"claude working", detailsRun(Agent::claude, "working"), false, true, true, ""},
        {"claude interrupted", detailsRun(Agent::claude, "interrupted"), true, false, false, "Open in Claude"},
        {"claude without a thread", detailsRun(Agent::claude, "interrupted", std::nullopt), false, false, false, ""},
        {"codex working", detailsRun(Agent::codex, "working"), true, true, false, "Open conversation"},
        {"gemini review", detailsRun(Agent::gemini, "review"), false, false, false, ""},
        {"codex approval", approval, true, true, false, "Open conversation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(live, c.run);
        RunDetails *s = shown.section;
        EXPECT_EQ(s->openButton()->isVisible(), c.open);
        if (c.open) {
            EXPECT_EQ(s->openButton()->text(), c.openTitle);
            EXPECT_EQ(s->openButton()->accessibleName(), c.openTitle);
            EXPECT_FALSE(s->openButton()->icon().isNull()) << "the agent's mark";
        }
        EXPECT_EQ(s->stopButton()->isVisible(), c.stop);
        EXPECT_EQ(s->openHint()->isVisible(), c.hint);
        EXPECT_EQ(s->summaryLabel()->isVisible(), !c.run.summary.empty()) << "no blank line for an empty summary";
        EXPECT_EQ(s->approvalBlock()->isVisible(), c.run.approval.has_value());
    }

    // Without a ready connection an approval offers only "Deny", and no lookup is made.
    FakeWorkspace offline(readyWorkspace(false));
    Shown shown(offline, approval);
    EXPECT_TRUE(shown.section->approvalBlock()->isVisible());
    EXPECT_FALSE(shown.section->allowButton()->isVisible());
    Shown interrupted(offline, detailsRun(Agent::claude, "interrupted"));
    ASSERT_TRUE(processEventsPast());
    EXPECT_EQ(offline.fake->count("get_task_agent_run"), 0u);
    // Where the connection is ready, the same run is looked up by now.
    FakeWorkspace online(readyWorkspace(true));
    Shown lookedUp(online, detailsRun(Agent::claude, "interrupted"));
    ASSERT_TRUE(processEventsPast());
    EXPECT_EQ(online.fake->count("get_task_agent_run"), 1u);
}

TEST(RunSection, DenyAndStopSendTheRunAndNothingElse)
{
    FakeWorkspace live(readyWorkspace(true));
    AgentRun asking = detailsRun(Agent::claude, "needs-input");
    asking.approval = AgentRun::Approval{.id = "ap7", .title = "Edit files?", .details = "", .canApprove = false, .questions = std::nullopt, .requestDigest = std::nullopt, .canReviewRemotely = std::nullopt};
    Shown shown(live, asking);
    EXPECT_FALSE(shown.section->allowButton()->isVisible());
    shown.section->answer(false);
    ASSERT_TRUE(waitUntil([&] { return lastHeld(*live.fake, "answer_agent_approval"); }));
    EXPECT_EQ((*lastHeld(*live.fake, "answer_agent_approval"))["input"],
              (json::Value{{"approvalId", "ap7"}, {"allow", false}, {"runId", "run-1"}}));

    // "Stop run" asks first; the dialog's own "Stop run" sends only the run.
    QTest::mouseClick(shown.section->stopButton(), Qt::LeftButton);
    QMessageBox *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = shown.window.findChild<QMessageBox *>(QStringLiteral("stopRunConfirmation"));
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(confirm->text(), "Stop this agent run?");
    EXPECT_EQ(live.fake->count("stop_agent_run"), 0u) << "nothing is sent before the confirmation";
    QAbstractButton *stop = nullptr;
    for (QAbstractButton *b : confirm->buttons())
        if (b->text() == "Stop run")
            stop = b;
    ASSERT_TRUE(stop);
    stop->click();
    ASSERT_TRUE(waitUntil([&] { return lastHeld(*live.fake, "stop_agent_run"); }));
    EXPECT_EQ((*lastHeld(*live.fake, "stop_agent_run"))["input"], (json::Value{{"runId", "run-1"}}));
}

TEST(RunSection, ThreadFailuresOfAClaudeRunOpenTheResumeCommand)
{
    struct Case
    {
        Agent agent;
        const char *code;
        bool sheet, inUse;
    };
    for (const Case c : {Case{Agent::claude, "THREAD_IN_USE", true, true},
                         Case{Agent::claude, "THREAD_OPEN_FAILED", true, false},
                         Case{Agent::claude, "NOT_FOUND", false, false},
                         Case{Agent::codex, "THREAD_OPEN_FAILED", false, false}}) {
        SCOPED_TRACE(c.code);
        FakeWorkspace live(readyWorkspace(true));
        Shown shown(live, detailsRun(c.agent, "interrupted"));
        QTest::mouseClick(shown.section->openButton(), Qt::LeftButton);
        EXPECT_FALSE(shown.section->openButton()->isEnabled()) << "one open at a time";
        ASSERT_TRUE(waitUntil([&] { return lastHeld(*live.fake, "open_agent_thread"); }));
        EXPECT_EQ((*lastHeld(*live.fake, "open_agent_thread"))["input"], (json::Value{{"runId", "run-1"}}));
        fail(*live.fake, *lastHeld(*live.fake, "open_agent_thread"), c.code);
        // (A sheet over the window disables what is under it; the button's own state counts.)
        ASSERT_TRUE(waitUntil([&] { return !shown.section->openButton()->testAttribute(Qt::WA_ForceDisabled); }));
        EXPECT_EQ(shown.section->resumeSheet() != nullptr, c.sheet);
        EXPECT_EQ(live.model->window().notice().has_value(), !c.sheet);
        if (!c.sheet)
            continue;
        PanelSheet *sheet = shown.section->resumeSheet();
        auto *command = sheet->findChild<QLabel *>(QStringLiteral("resumeCommand"));
        ASSERT_TRUE(command);
        EXPECT_EQ(command->text(), "/resume abc");
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("sessionInUse")) != nullptr, c.inUse);
        QPushButton *copy = nullptr;
        for (QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == "Copy Command")
                copy = b;
        ASSERT_TRUE(copy);
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "/resume abc");
        EXPECT_EQ(copy->text(), "Copied");
        sheet->putAway();
    }
}

TEST(RunSection, ResumeSendsTheInstructionsAsTypedWithAFreshKeyEachPress)
{
    FakeWorkspace live(readyWorkspace(true));
    Shown shown(live, detailsRun(Agent::claude, "canceled"), 9);
    ASSERT_TRUE(waitUntil([&] { return lastHeld(*live.fake, "get_task_agent_run"); }));
    AgentRun canceled = detailsRun(Agent::claude, "canceled");
    live.fake->reply(*lastHeld(*live.fake, "get_task_agent_run"),
                     json::Value{{"run", encode(canceled)},
                                 {"recovery", {{"actions", json::Value::array({"queue"})}, {"requiresReopen", true}}}});
    ASSERT_TRUE(waitUntil([&] { return shown.section->resumeButton()->isVisible(); }));
    EXPECT_EQ(shown.section->resumeButton()->text(), "Reopen and resume agent");

    QTest::mouseClick(shown.section->resumeButton(), Qt::LeftButton);
    PanelSheet *sheet = shown.section->continuationSheet();
    ASSERT_TRUE(sheet);
    QPlainTextEdit *editor = sheet->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->accessibleName(), "Continuation instructions");
    QPushButton *send = nullptr;
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        if (b->text() == "Resume")
            send = b;
    ASSERT_TRUE(send);
    editor->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(send->isEnabled()) << "blank instructions cannot be sent";
    editor->setPlainText(QStringLiteral("\nCarry on \n"));
    ASSERT_TRUE(send->isEnabled());

    const QRegularExpression bareUpperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    std::vector<std::string> keys;
    for (int press = 0; press < 2; ++press) {
        send->click();
        EXPECT_EQ(send->text(), "Queuing…");
        EXPECT_FALSE(send->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return live.fake->count("recover_agent_run") == std::size_t(press + 1); }));
        const json::Value input = (*lastHeld(*live.fake, "recover_agent_run"))["input"];
        EXPECT_EQ(input["taskId"], "t1");
        EXPECT_EQ(input["expectedRunId"], "run-1");
        EXPECT_EQ(input["expectedRevision"], 9);
        EXPECT_EQ(input["mode"], "queue");
        EXPECT_EQ(input["message"], "\nCarry on \n") << "sent as typed";
        EXPECT_EQ(input["reopenClosed"], true);
        const std::string key = input["requestKey"].get<std::string>();
        EXPECT_TRUE(bareUpperUuid.match(QString::fromStdString(key)).hasMatch()) << key;
        keys.push_back(key);
        if (press == 0) {
            // Refused: the sheet stays with the text, ready to send again.
            fail(*live.fake, *lastHeld(*live.fake, "recover_agent_run"), "CONFLICT");
            ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
            EXPECT_TRUE(live.model->window().notice().has_value());
            EXPECT_TRUE(shown.section->continuationSheet());
            EXPECT_EQ(editor->toPlainText(), "\nCarry on \n");
        }
    }
    EXPECT_NE(keys[0], keys[1]);
    live.fake->reply(*lastHeld(*live.fake, "recover_agent_run"), json::Value::object());
    EXPECT_TRUE(waitUntil([&] {
        PanelSheet *open = shown.section->continuationSheet();
        return !open || !open->isVisible();
    })) << "an accepted resume closes the sheet";
}

TEST(RunStatusLine, ThinksOnlyWhileTheAgentWorksAndMovesOnlyInTheActiveWindow)
{
    FakeWorkspace live(readyWorkspace(true));
    QWidget window;
    AgentRunStatus status(*live.model, detailsRun(Agent::claude, "working"), 14, &window);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(status.text(), "Working");
    live.model->window().setIsWorkspaceWindowActive(false);
    EXPECT_FALSE(status.animates());
    live.model->window().setIsWorkspaceWindowActive(true);
    EXPECT_TRUE(status.animates());

    AgentRun waiting = detailsRun(Agent::claude, "waiting-input");
    status.setRun(waiting);
    EXPECT_EQ(status.text(), "Needs you");
    EXPECT_FALSE(status.animates());
    waiting.stopRequestedAt = "2026-01-01T00:00:00.000Z";
    waiting.state = "needs-input";
    status.setRun(waiting);
    EXPECT_EQ(status.text(), "Stopping…");
    EXPECT_FALSE(status.animates());
}
