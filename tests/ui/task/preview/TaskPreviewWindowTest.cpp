// The Preview tab in the real main window, at its minimum size: it shows the
// web preview, which opens the address the task's run reports and follows
// the run when it reports another.
#include "tests/ui/task/preview/PreviewPageServer.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/task/pane/TaskWorkPane.h"
#include "ui/task/preview/TaskPreviewView.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>

using quillmere::conversation::TaskConversationWorkspace;
using quillmere::conversation::TaskWorkTab;
using quillmere::theme::FakeSystemAppearance;
using quillmere::window::MainWindow;

namespace quillmere::task {
namespace {

using namespace quillmere::test;

Workspace servingWorkspace(const QString &address)
{
    Workspace snapshot = workspace({test::task("work", "Build the landing page")});
    AgentRun run;
    run.id = "r1";
    run.taskId = "work";
    run.state = "working";
    run.workingFolder = "/work/site";
    run.threadId = "thread-1";
    run.pickedUpAt = "2026-12-14T10:08:00Z";
    run.previewUrl = address.toStdString();
    snapshot.agentRuns = {run};
    snapshot.agentAssignments = {{"work", "r1"}};
    return snapshot;
}

QByteArray titled(const QByteArray &title)
{
    return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
}

TEST(TaskPreviewInWindow, ThePreviewTabOpensTheAddressTheRunReports)
{
    PreviewPageServer server;
    server.setPage("/", {.headers = {}, .body = titled("served")});
    server.setPage("/next", {.headers = {}, .body = titled("next")});
    FakeWorkspace live{servingWorkspace(server.url("/"))};
    FakeSystemAppearance appearance;
    MainWindow window(*live.model, &appearance);
    window.resize(window.minimumSize());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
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
    ASSERT_TRUE(waitUntil([&] { return preview->browser().page()->title() == "served"; }, 30000));

    live.fake->snapshot = servingWorkspace(server.url("/next"));
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return preview->browser().page()->title() == "next"; }, 30000))
        << "a newer address of the run opens in the same preview";
    EXPECT_EQ(screen->workPane()->content(), preview);
    EXPECT_EQ(preview->address(), server.url("/next"));
}

} // namespace
} // namespace quillmere::task
