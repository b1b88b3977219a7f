// The Preview tab in the real main window, at its minimum size: it shows the
// web preview, which opens the address the task's run reports and follows
// the run when it reports another.
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/task/preview/PreviewPageServer.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/pane/TaskWorkPane.h"
#include "ui/task/preview/TaskPreviewView.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::theme::FakeSystemAppearance;
using quillmere::window::MainWindow;

namespace quillmere::task {
namespace {

using namespace quillmere::test;

Workspace servingWorkspace(const QString &address)
{
    Workspace snapshot = test::workspace({test::task("work", "Build the landing page")});
    addWorkingRun(snapshot, "work", "/work/site").previewUrl = address.toStdString();
    return snapshot;
}

QByteArray titled(const QByteArray &title)
{
    return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
}

// The engine's set-up lines that reached the message handler, which writes
// to the console.
int engineSetupLines = 0;
QtMessageHandler consoleHandler = nullptr;

void countEngineSetup(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "qt.webenginecontext")
        ++engineSetupLines;
    consoleHandler(type, context, message);
}

// Whether `view` shows anything but one colour, as a grab of it reads.
bool showsInk(QWidget *view)
{
    const QImage image = view->grab().toImage();
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

TEST(TaskPreviewInWindow, ThePreviewTabOpensTheAddressTheRunReports)
{
    useAppStyle();
    consoleHandler = qInstallMessageHandler(countEngineSetup);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(consoleHandler); });
    PreviewPageServer server;
    // Named only two animation frames after it starts, once its first frame
    // has been painted.
    server.setPage("/", {.headers = {},
                         .body = "<html><head><title>loading</title></head><body><h1>Landing page</h1>"
                                 "<p>Served on this computer by the task's development server.</p><script>"
                                 "requestAnimationFrame(() => requestAnimationFrame(() => document.title = 'served'))"
                                 "</script></body></html>"});
    server.setPage("/next", {.headers = {}, .body = titled("next")});
    FakeWorkspace live{servingWorkspace(server.url("/"))};
    FakeSystemAppearance appearance;
    MainWindow window(*live.model, &appearance);
    ASSERT_TRUE(showMainWindow(window));
    live.model->select(live.model->store().workspace()->tasks.front());
    QApplication::processEvents();
    auto *screen = window.findChild<TaskConversationWorkspace *>();
    ASSERT_TRUE(screen && screen->isVisible());
    if (!screen->settings().showsInspector || screen->settings().tab != TaskWorkTab::preview)
        screen->shortcut(TaskWorkTab::preview);
    QApplication::processEvents();

    auto *preview = qobject_cast<TaskPreviewView *>(screen->workPane()->content());
    ASSERT_NE(preview, nullptr) << "the Preview tab shows the web preview";
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->taskId(), "work");
    ASSERT_TRUE(waitUntil([&] { return preview->loaded().has_value(); }));
    EXPECT_EQ(preview->address(), server.url("/"));
    ASSERT_NE(preview->browser(), nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return preview->browser()->page()->title() == "served"; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(engineSetupLines, 0) << "the engine's set-up stays in its own log category";
    // The title comes from the page's script; its pixels reach the view a
    // few frames later, and only then does the pane show what a person sees.
    EXPECT_TRUE(waitUntil([&] { return showsInk(preview->browser()->view()); }, quillmere::test::kProcessAnswerMs))
        << "the page's pixels reach the view";
    keepScreenshot(&window, QStringLiteral("task-pane-preview.png"));

    live.fake->snapshot = servingWorkspace(server.url("/next"));
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(
        waitUntil([&] { return preview->browser()->page()->title() == "next"; }, quillmere::test::kProcessAnswerMs))
        << "a newer address of the run opens in the same preview";
    EXPECT_EQ(screen->workPane()->content(), preview);
    EXPECT_EQ(preview->address(), server.url("/next"));
}

// The whole road: the fake agent, as Codex, starts a development server and
// its output names the address; the real service takes it from there, and the
// Preview tab opens it.
TEST(TaskPreviewInWindow, ThePreviewTabOpensTheAddressAnAgentsServerPrints)
{
    using namespace quillmere::workspace::test;
    PreviewPageServer server;
    server.setPage("/", {.headers = {}, .body = titled("served by the agent")});
    FakeAgent fake;
    const std::string output = "> site@1.0.0 dev\n\n  Local:   " + server.url("/").toStdString() + "\n";
    fake.script(then(codexOpening(), {say({{"method", "item/completed"},
                                           {"params",
                                            {{"item",
                                              {{"type", "commandExecution"},
                                               {"id", "call-1"},
                                               {"command", "npm run dev"},
                                               {"aggregatedOutput", output},
                                               {"exitCode", 0},
                                               {"status", "completed"}}}}}}),
                                      {{"waitEof", true}}}),
                "codex");
    QTemporaryDir folder;
    std::unique_ptr<LiveWorkspace> live = liveWorkspaceWith(fake.environment());
    live->write<json::Value>(
        operation::setAgentSettings,
        {{"defaultAgent", "codex"}, {"workingFolder", folder.path().toStdString()}, {"permissionMode", "manual"}});
    ASSERT_FALSE(
        run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live->model.get())));
    ASSERT_TRUE(
        waitUntil([&] { return live->model->store().agentConnectionReady(); }, quillmere::test::kProcessAnswerMs));
    const WorkItem task = live->createTask("Build the landing page");
    FakeSystemAppearance appearance;
    auto window = std::make_unique<MainWindow>(*live->model, &appearance);
    const auto stop = qScopeGuard([&] {
        window.reset();
        stopService(*live->model);
    });
    ASSERT_TRUE(showMainWindow(*window));
    live->model->select(task);
    TaskConversationWorkspace *screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() && screen->thread()->composer()->textField()->isEnabled();
    }));

    ComposerTextField *field = screen->thread()->composer()->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Start the site"));
    QPushButton *send = screen->thread()->composer()->sendButton();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    send->click();
    ASSERT_TRUE(waitUntil([&] { return screen->thread()->thread().latestRun() != nullptr; },
                          quillmere::test::kProcessAnswerMs));

    field->setFocus();
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    auto *preview = qobject_cast<TaskPreviewView *>(screen->workPane()->content());
    ASSERT_NE(preview, nullptr) << "Ctrl+Shift+B shows the Preview tab";
    ASSERT_TRUE(waitUntil([&] { return preview->browser()->page()->title() == "served by the agent"; },
                          quillmere::test::kProcessAnswerMs))
        << "title: " << preview->browser()->page()->title().toStdString();
    EXPECT_EQ(preview->address(), server.url("/"));
    EXPECT_TRUE(server.saw("/"));
}

// As root with the engine's sandbox on, Chromium would end the whole app as
// soon as a web view is made. The Preview tab says so instead, with what to
// do, and the app goes on. (Run where the tests run as root, as in this
// project's containers; elsewhere the engine starts and there is nothing to
// refuse.)
TEST(TaskPreviewInWindow, AsRootWithTheSandboxOnThePreviewTabSaysWhyAndTheAppGoesOn)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only a process running as root meets this";
    useAppStyle();
    const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool sandboxWasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    const auto restore = qScopeGuard([&] {
        if (sandboxWasSet)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    });

    // The run reports an address: the tab would load it at once.
    FakeWorkspace live{servingWorkspace(QStringLiteral("http://127.0.0.1:9/"))};
    FakeSystemAppearance appearance;
    MainWindow window(*live.model, &appearance);
    ASSERT_TRUE(showMainWindow(window));
    live.model->select(live.model->store().workspace()->tasks.front());
    QApplication::processEvents();
    live.answerThreadReads();
    auto *screen = window.findChild<TaskConversationWorkspace *>();
    ASSERT_TRUE(screen && screen->isVisible());
    ComposerTextField *field = screen->thread()->composer()->textField();
    ASSERT_TRUE(waitUntil([&] { return field->isEnabled(); }));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();

    auto *preview = qobject_cast<TaskPreviewView *>(screen->workPane()->content());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->problem(), PreviewEngineProblem::rootWithSandbox);
    EXPECT_EQ(preview->browser(), nullptr);
    EXPECT_TRUE(window.findChildren<QWebEngineView *>().isEmpty()) << "no web view was made";
    auto *notice = preview->findChild<TaskPaneEmptyState *>(QStringLiteral("previewEngineNotice"));
    ASSERT_TRUE(notice && notice->isVisible());
    EXPECT_EQ(notice->title(), QStringLiteral("No preview as root"));
    EXPECT_TRUE(notice->message().contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
    EXPECT_EQ(preview->address(), QStringLiteral("http://127.0.0.1:9/")) << "the address is there to open elsewhere";
    keepScreenshot(&window, QStringLiteral("task-pane-preview-notice.png"));

    // The rest of the app goes on: another tab, then back, then the composer.
    QTest::keyClick(field, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(screen->settings().tab, TaskWorkTab::changes);
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    auto *again = qobject_cast<TaskPreviewView *>(screen->workPane()->content());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->problem(), PreviewEngineProblem::rootWithSandbox);
    QTest::keyClicks(field, QStringLiteral("Still here"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Still here"));
    EXPECT_TRUE(window.isVisible());
}

} // namespace
} // namespace quillmere::task
