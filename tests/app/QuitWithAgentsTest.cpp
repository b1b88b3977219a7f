// Quitting while agents work asks first: silently killing them loses work.
#include "app/AppController.h"
#include "app/QuitGuard.h"
#include "model/WorkspaceModel.h"
#include "tests/support/AgentRuns.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/board/logic/RunChips.h"
#include "ui/sheets/SendView.h"
#include "ui/theme/Palette.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::board::runChips;
using quillmere::sheets::SendView;

using namespace quillmere;
using namespace quillmere::test;

namespace {

QMessageBox *openAlert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->isVisible() && box->objectName() == QStringLiteral("workingAgentsAlert"))
            return box;
    return nullptr;
}

// An alert in the window's theme: its colours, no stock symbol on a button.
void expectThemed(QMessageBox *box)
{
    const theme::Palette palette = theme::paletteOf(box);
    EXPECT_TRUE(palette.isDark()) << box->objectName().toStdString();
    EXPECT_EQ(box->palette().color(QPalette::Window), palette.canvas()) << box->objectName().toStdString();
    EXPECT_EQ(box->palette().color(QPalette::WindowText), palette.text()) << box->objectName().toStdString();
    for (QAbstractButton *button : box->buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
}

// The alert takes the keyboard, as a window the desktop brings up does:
// offscreen nothing activates it, so the test does.
bool activate(QMessageBox *box)
{
    QApplication::setActiveWindow(box);
    QApplication::processEvents();
    return box->isAncestorOf(QApplication::focusWidget());
}

void press(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

} // namespace

TEST(QuitGuard, CountsTheRunsThatAQuitWouldStop)
{
    Workspace workspace;
    for (const char *state : {"queued", "starting", "working", "needs-input", "review", "failed", "canceled", "done",
                              "waiting-input", "interrupted"})
        workspace.agentRuns.push_back(agentRun("r", "t", state));
    EXPECT_EQ(workingAgents(workspace), 4);
    EXPECT_EQ(workingAgentsWarning(4), QStringLiteral("4 agents are working. Quitting stops them."));
    EXPECT_EQ(workingAgentsWarning(1), QStringLiteral("1 agent is working. Quitting stops it."));
}

// The window app on the staged service, with the fake agent on its PATH.
class AppWithAgents : public ::testing::Test
{
protected:
    // As the app's entry sets it, before any window.
    static void SetUpTestSuite() { useAppStyle(); }

    void launch(const std::vector<nlohmann::json> &claude)
    {
        fake.script(claude, "claude");
        const auto env = fake.environment();
        for (const QString &name : env.keys())
            qputenv(name.toLocal8Bit(), env.value(name).toLocal8Bit());
        controller = std::make_unique<AppController>(AppController::Options{
            .background = false,
            .rules = ProfileRules{.baseFolder = base.path(), .info = {}, .environment = {}},
            .makeModel =
                [](const QString &profile, bool useDefaults) { return stagedModel(profile, useDefaults); },
            .appearance = nullptr,
            .statusIcon = {}});
        QObject::connect(controller.get(), &AppController::finished, [this](int status) { finished = status; });
        controller->launch();
        ASSERT_TRUE(waitUntil([&] { return model().store().workspace().has_value(); }, kProcessAnswerMs));
        if (model().window().onboardingActive())
            model().window().finishOnboarding();
        const auto setUp = [](WorkspaceModel &m, std::string folder) -> QCoro::Task<> {
            json::Value settings{
                {"defaultAgent", "claude-code"}, {"workingFolder", folder}, {"permissionMode", "manual"}};
            co_await m.store().write<json::Value>(operation::setAgentSettings, std::move(settings));
            co_await m.store().setConnection(true);
            json::Value project{{"name", "Alpha"}};
            co_await m.store().write<json::Value>(operation::createBoard, std::move(project));
        };
        ASSERT_FALSE(run(setUp(model(), base.path().toStdString())));
    }

    void TearDown() override
    {
        if (controller && !finished && model().store().service().hasConnection()) {
            controller->requestQuit();
            // The question opens at once if agents work; otherwise the quit goes on.
            if (QMessageBox *alert = openAlert())
                press(alert, QStringLiteral("Quit"));
            EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }, kProcessAnswerMs));
        }
    }

    WorkspaceModel &model() { return *controller->model(); }

    std::optional<AgentRun> latestRun()
    {
        const auto &workspace = model().store().workspace();
        if (!workspace || workspace->agentRuns.empty())
            return std::nullopt;
        return workspace->agentRuns.front();
    }

    bool waitForState(const std::string &state)
    {
        return waitUntil([&] { return latestRun() && latestRun()->state == state; }, kProcessAnswerMs);
    }

    void sendNewTask(const std::string &title)
    {
        const auto send = [](WorkspaceModel &m, std::string title) -> QCoro::Task<> {
            json::Value task{{"boardId", m.store().workspace()->boards.front().id},
                             {"title", title},
                             {"notes", ""},
                             {"status", "Sent to agent"},
                             {"priority", "None"},
                             {"issueType", "Issue"}};
            co_await m.store().write<json::Value>(operation::createTask, std::move(task));
        };
        ASSERT_FALSE(run(send(model(), title)));
    }

    FakeAgent fake;
    QTemporaryDir base;
    std::unique_ptr<AppController> controller;
    std::optional<int> finished;
};

TEST_F(AppWithAgents, QuittingAsksBeforeStoppingAWorkingAgentAndStopsItWhenTold)
{
    launch({{{"expect", {{"type", "control_request"}}}},
            {{"expect", {{"type", "user"}}}},
            {{"out", {{"type", "system"}, {"subtype", "init"}, {"session_id", "s"}}}},
            {{"expect", {{"type", "never"}}}}});
    ASSERT_FALSE(run(model().store().preferences(json::Value{{"theme", "graphite"}})));
    ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(controller->window()).isDark(); }));
    sendNewTask("Busy");
    ASSERT_TRUE(waitForState("working"));
    controller->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return openAlert() != nullptr; }));
    EXPECT_EQ(openAlert()->text(), QStringLiteral("1 agent is working. Quitting stops it."));
    expectThemed(openAlert());
    // Return and Escape keep the agents working: Cancel is the default.
    ASSERT_TRUE(openAlert()->defaultButton() && openAlert()->escapeButton());
    EXPECT_EQ(openAlert()->defaultButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(openAlert()->escapeButton()->text(), QStringLiteral("Cancel"));
    ASSERT_TRUE(activate(openAlert()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return openAlert() == nullptr; }));
    // A read answered after the alert closed: what a quit would have asked of
    // the service went before it, and the run is still working.
    ASSERT_FALSE(run(model().store().refresh()));
    EXPECT_EQ(latestRun()->state, "working");
    EXPECT_FALSE(finished);
    EXPECT_TRUE(model().store().service().hasConnection());

    // Without a status area, closing the window quits through the same
    // question; "Cancel" brings the window back instead of leaving the app
    // running with nothing on screen.
    ASSERT_FALSE(controller->statusIcon().isAvailable());
    ASSERT_TRUE(controller->window() && controller->window()->isVisible());
    if (QSettings *defaults = model().defaults())
        defaults->remove(QString::fromLatin1(AppController::kCloseQuitsToldKey));
    controller->window()->close();
    // The first such close says that it quits, before anything is asked.
    auto *notice = controller->window()->findChild<QMessageBox *>(QStringLiteral("closeQuitsNotice"));
    ASSERT_TRUE(notice && notice->isVisible());
    expectThemed(notice);
    press(notice, QStringLiteral("Quit"));
    ASSERT_TRUE(waitUntil([&] { return openAlert() != nullptr; }));
    expectThemed(openAlert()); // over no window now, in the window's theme still
    ASSERT_TRUE(activate(openAlert()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return controller->window()->isVisible(); }));
    EXPECT_FALSE(finished);

    // Quit takes Tab to its ring and Space.
    controller->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return openAlert() != nullptr; }));
    ASSERT_TRUE(activate(openAlert()));
    QAbstractButton *quit = nullptr;
    for (QAbstractButton *button : openAlert()->buttons())
        if (button->text() == QStringLiteral("Quit"))
            quit = button;
    ASSERT_TRUE(quit);
    for (int tab = 0; tab < 4 && QApplication::focusWidget() != quit; ++tab)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : openAlert(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), quit);
    QTest::keyClick(quit, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }, kProcessAnswerMs));
    const pid_t agent = fake.records().at(0)["pid"];
    EXPECT_TRUE(waitUntil([&] { return processEnded(agent); }, kProcessAnswerMs));
}

namespace {

// Pictures of a run on the board (QUILLMERE_SCREENSHOTS names their folder).
void shoot(QWidget *widget, const char *name)
{
    QTest::qWait(100);
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (!folder.isEmpty() && widget) {
        QDir().mkpath(folder);
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".png"))));
    }
}

} // namespace

TEST_F(AppWithAgents, TheBoardFollowsARunFromWaitingForAnAnswerToReview)
{
    launch(
        {{{"expect", {{"type", "control_request"}}}},
         {{"expect", {{"type", "user"}}}},
         {{"out", {{"type", "system"}, {"subtype", "init"}, {"session_id", "s"}}}},
         {{"out",
           {{"type", "control_request"},
            {"request_id", "req-1"},
            {"request", {{"subtype", "can_use_tool"}, {"tool_name", "Bash"}, {"input", {{"command", "make"}}}}}}}},
         {{"expect", {{"type", "control_response"}}}},
         {{"out",
           {{"type", "assistant"}, {"message", {{"id", "m"}, {"content", {{{"type", "text"}, {"text", "Built."}}}}}}}}},
         {{"out", {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", "Built."}}}},
         {{"waitEof", true}}});
    const auto prepare = [](WorkspaceModel &m) -> QCoro::Task<> {
        json::Value on{{"enabled", true}};
        co_await m.store().write<json::Value>(operation::setConnection, std::move(on));
        json::Value task{{"boardId", m.store().workspace()->boards.front().id},
                         {"title", "Build it"},
                         {"notes", ""},
                         {"status", "To do"},
                         {"priority", "High"},
                         {"issueType", "Issue"}};
        co_await m.store().write<json::Value>(operation::createTask, std::move(task));
    };
    ASSERT_FALSE(run(prepare(model())));
    model().navigate(WorkspacePage::board(model().store().workspace()->boards.front().id));

    // Dropping the card into "Sent to agent" opens the Send sheet, with the
    // agents and models the service offers.
    model().move(model().store().workspace()->tasks.front(), WorkStatus::sent);
    SendView *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *view = qobject_cast<SendView *>(w); view && view->isVisible())
                sheet = view;
        return sheet != nullptr;
    }));
    shoot(sheet->window(), "send-sheet-agent-models");
    ASSERT_FALSE(run(model().finishSend(pairwell::PhoneAgent::claude, std::nullopt, "Build it, please")));
    ASSERT_TRUE(waitForState("needs-input"));
    EXPECT_TRUE(runChips(*latestRun()).needsInput);
    EXPECT_EQ(model().store().workspace()->tasks.front().status, WorkStatus::working);
    shoot(controller->window(), "board-run-needs-input");

    const auto answer = [](WorkspaceModel &m, AgentRun run) -> QCoro::Task<> {
        json::Value input{{"runId", run.id}, {"approvalId", run.approval->id}, {"allow", true}};
        co_await m.store().write<json::Value>(operation::answerAgentApproval, std::move(input));
    };
    ASSERT_FALSE(run(answer(model(), *latestRun())));
    ASSERT_TRUE(waitForState("review"));
    EXPECT_FALSE(runChips(*latestRun()).needsInput);
    EXPECT_EQ(latestRun()->statusLabel(), "Review");
    shoot(controller->window(), "board-run-review");
}
