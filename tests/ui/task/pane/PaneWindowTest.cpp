// The work pane in the real main window, over a recording fake service: its
// tabs by shortcut and by button, the life of its content, the docked
// layout, and the Changes tab, at the window's minimum size.
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/task/inspector/TaskConversationInspector.h"
#include "ui/task/pane/TaskChangesView.h"
#include "ui/task/pane/TaskDiffView.h"
#include "ui/task/pane/TaskLogsView.h"
#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/pane/TaskWorkPane.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTest>

using quillmere::task::kTaskWorkTabs;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::task::TaskChangesView;
using quillmere::task::TaskConversationInspector;
using quillmere::task::TaskLogsView;
using quillmere::task::TaskWorkPane;
using quillmere::window::MainWindow;

using namespace quillmere;
using quillmere::task::TaskChangesView;
using quillmere::task::TaskDiffView;
using quillmere::task::TaskLogsView;
using quillmere::task::TaskPaneEmptyState;
using quillmere::task::TaskWorkPane;
using namespace quillmere::test;

namespace {

Workspace paneWorkspace(bool connectionReady = true)
{
    Workspace snapshot =
        test::workspace({test::task("work", "Refactor the sync engine"), test::task("other", "Write the notes")});
    addWorkingRun(snapshot, "work", "/work/project");
    snapshot.agentConnectionReady = connectionReady;
    return snapshot;
}

class PaneInWindow : public MainWindowFixture<>
{
protected:
    PaneInWindow() : MainWindowFixture(paneWorkspace()) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow());
        open("work");
        screen = window->findChild<TaskConversationWorkspace *>();
        ASSERT_TRUE(screen && screen->isVisible());
        answerThreadReads();
        ASSERT_TRUE(waitUntil([&] { return screen->thread()->composer()->textField()->isEnabled(); }));
    }
    // The thread's reads get their plain answers; the pane's stay held.
    void answerThreadReads()
    {
        for (int round = 0; round < 5; ++round) {
            answer("native_task_draft", {{"text", ""}});
            answer("native_task_conversation", {{"events", json::Value::array()}, {"hasMore", false}});
            answer("native_task_comments",
                   {{"comments", json::Value::array()}, {"revision", 1}, {"composerAccepted", false}});
        }
    }
    void open(const std::string &id)
    {
        for (const WorkItem &t : live.model->store().workspace()->tasks)
            if (t.id == id)
                live.model->select(t);
        QApplication::processEvents();
    }
    TaskWorkPane *pane() const { return screen->workPane(); }
    void press(int key, Qt::KeyboardModifiers modifiers)
    {
        // From the composer, where the user types.
        screen->thread()->composer()->textField()->setFocus();
        QTest::keyClick(screen->thread()->composer()->textField(), Qt::Key(key), modifiers);
        settle();
    }
    static void settle()
    {
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    }
    // Within the window, at its full size.
    bool shownWhole(QWidget *w) const
    {
        const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        return w->isVisible() && window->rect().contains(r) && !r.isEmpty();
    }
    // As a user gets to Details, which has no key: the header's work pane
    // button (or its entry in the header's overflow menu), then the tab.
    void showDetails()
    {
        if (!pane()->isVisible()) {
            auto *toggle = screen->thread()->findChild<QAbstractButton *>(QStringLiteral("toggleWorkPane"));
            ASSERT_TRUE(toggle);
            if (toggle->isVisible()) {
                QTest::mouseClick(toggle, Qt::LeftButton);
            } else {
                auto *menu = screen->thread()->findChild<QMenu *>(QStringLiteral("taskHeaderMenu"));
                ASSERT_TRUE(menu);
                QAction *show = nullptr;
                for (QAction *action : menu->actions())
                    if (action->isVisible() && action->text() == "Show work pane")
                        show = action;
                ASSERT_TRUE(show);
                show->trigger();
            }
            settle();
            ASSERT_TRUE(pane()->isVisible());
        }
        QTest::mouseClick(pane()->tabButton(TaskWorkTab::details), Qt::LeftButton);
        settle();
        ASSERT_TRUE(pane()->isVisible());
        ASSERT_EQ(screen->settings().tab, TaskWorkTab::details);
    }
    // Answers the held reads of `name` with `data`.
    void answer(const std::string &name, const json::Value &data)
    {
        auto held = std::exchange(live.fake->held, {});
        for (const auto &request : held) {
            if (request["name"] == name)
                live.fake->reply(request, data);
            else
                live.fake->held.push_back(request);
        }
        QApplication::processEvents();
    }

    TaskConversationWorkspace *screen = nullptr;
};

} // namespace

TEST_F(PaneInWindow, TabTaskAndLayoutEachBuildTheContentAfresh)
{
    const std::pair<TaskWorkTab, const char *> hints[] = {{TaskWorkTab::details, "Details"},
                                                          {TaskWorkTab::changes, "Changes  Ctrl+Shift+D"},
                                                          {TaskWorkTab::logs, "Logs  Ctrl+J"},
                                                          {TaskWorkTab::preview, "Preview  Ctrl+Shift+B"},
                                                          {TaskWorkTab::ask, "Ask  Ctrl+;"}};
    for (const auto &[tab, hint] : hints)
        EXPECT_EQ(pane()->tabButton(tab)->toolTip(), hint);

    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pane()->isVisible());
    QPointer<QWidget> changes = pane()->content();
    ASSERT_TRUE(qobject_cast<TaskChangesView *>(changes));
    EXPECT_TRUE(shownWhole(changes));
    EXPECT_TRUE(pane()->tabButton(TaskWorkTab::changes)->isChecked());
    EXPECT_FALSE(pane()->layoutButton()->isVisible()) << "only in Preview";

    press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(changes.isNull()) << "another tab: the old content is gone";
    QPointer<QWidget> logs = pane()->content();
    ASSERT_TRUE(qobject_cast<TaskLogsView *>(logs));

    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(logs.isNull());
    QPointer<QWidget> preview = pane()->content();
    ASSERT_TRUE(preview);
    EXPECT_FALSE(pane()->dockedLogs());
    ASSERT_TRUE(pane()->layoutButton()->isVisible());
    EXPECT_EQ(pane()->layoutButton()->toolTip(), "Layout: Preview only");

    // The docked layout: a fresh preview over a logs view of its own.
    pane()->layoutButton()->click();
    settle();
    EXPECT_TRUE(preview.isNull()) << "the other layout holds another preview";
    EXPECT_TRUE(screen->settings().docksLogs);
    EXPECT_EQ(pane()->layoutButton()->toolTip(), "Layout: Logs docked under Preview");
    QPointer<TaskLogsView> docked = pane()->dockedLogs();
    ASSERT_TRUE(docked);
    auto *split = qobject_cast<QSplitter *>(pane()->content());
    ASSERT_TRUE(split);
    EXPECT_TRUE(shownWhole(split));
    EXPECT_EQ(split->orientation(), Qt::Vertical);
    EXPECT_GE(split->widget(0)->height(), 180);
    EXPECT_GE(docked->height(), 120);
    EXPECT_LE(docked->height(), 220);

    press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(docked.isNull());
    logs = pane()->content();
    ASSERT_TRUE(qobject_cast<TaskLogsView *>(logs)) << "the Logs tab's own instance";

    open("other");
    answerThreadReads();
    settle();
    EXPECT_TRUE(logs.isNull()) << "another task: the view starts afresh";
    ASSERT_TRUE(qobject_cast<TaskLogsView *>(pane()->content()));

    // The same tab again by its shortcut hides the pane and its content.
    QPointer<QWidget> last = pane()->content();
    press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(pane()->isVisible());
    EXPECT_TRUE(last.isNull());
}

TEST_F(PaneInWindow, TheDetailsTabBuildsAnInspectorPerTaskAndAskHidesWithoutTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(showDetails());
    QPointer<TaskConversationInspector> inspector = window->view()->inspector();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->task().id, "work");
    keepScreenshot(window.get(), QStringLiteral("task-pane-details.png"));
    open("other");
    settle();
    EXPECT_TRUE(inspector.isNull());
    ASSERT_TRUE(window->view()->inspector());
    EXPECT_EQ(window->view()->inspector()->task().id, "other");

    pane()->tabButton(TaskWorkTab::ask)->click();
    settle();
    QPointer<QWidget> ask = pane()->content();
    ASSERT_TRUE(ask);
    keepScreenshot(window.get(), QStringLiteral("task-pane-ask.png"));
    open("work");
    settle();
    EXPECT_EQ(pane()->content(), ask.data()) << "the chat is the same for every task";

    live.fake->snapshot = paneWorkspace(false);
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !pane()->tabButton(TaskWorkTab::ask)->isVisible(); }));
    EXPECT_EQ(pane()->content(), ask.data()) << "the bound tab stays Ask";
    for (const auto &[tab, text] : kTaskWorkTabs)
        EXPECT_EQ(pane()->tabButton(tab)->isChecked(), tab == TaskWorkTab::ask);
}

TEST_F(PaneInWindow, TheChangesTabShowsTheDiffAtTheMinimumSize)
{
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    auto *changes = qobject_cast<TaskChangesView *>(pane()->content());
    ASSERT_TRUE(changes);
    const TaskChangesResult result{
        .repository = true,
        .folder = "/work/project",
        .base = "4b839e4fa1",
        .files = {TaskChangeFile{
            .path = "src/sync.js", .status = "modified", .added = 1, .deleted = 1, .binary = false}},
        .added = 1,
        .deleted = 1,
        .diff = "diff --git a/src/sync.js b/src/sync.js\n--- a/src/sync.js\n+++ b/src/sync.js\n@@ -1 +1 @@\n"
                "-old\n+new\n",
        .truncated = true,
        .unlisted = 1234};
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_task_changes") > 0; }));
    answer("native_task_changes", encode(result));
    ASSERT_TRUE(waitUntil([&] { return changes->diffView() != nullptr; }));
    settle();
    EXPECT_TRUE(shownWhole(changes->fileList()));
    EXPECT_TRUE(shownWhole(changes->diffView()));
    EXPECT_EQ(changes->diffView()->shownLines(), (QStringList{"@@ -1 +1 @@", "-old", "+new"}));
    EXPECT_TRUE(shownWhole(changes->refreshButton()));
    auto *since = changes->findChild<QLabel *>(QStringLiteral("taskChangesSince"));
    ASSERT_TRUE(since);
    EXPECT_EQ(since->text(), "Since 4b839e4 · read-only");
    EXPECT_GE(since->width(), since->fontMetrics().horizontalAdvance(since->text())) << "on one line";
    EXPECT_LT(since->height(), 2 * since->fontMetrics().lineSpacing());
    // Files past the service's cap: counted, and said under the summary.
    auto *count = changes->findChild<QWidget *>(QStringLiteral("taskChangeCount"));
    ASSERT_TRUE(count);
    EXPECT_TRUE(count->accessibleName().startsWith("1235 files")) << count->accessibleName().toStdString();
    auto *unlisted = changes->findChild<QLabel *>(QStringLiteral("taskChangesUnlisted"));
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->text(), "1234 more new files aren’t listed.");
    EXPECT_TRUE(shownWhole(unlisted));
    keepScreenshot(window.get(), QStringLiteral("task-pane-changes.png"));

    // The logs, docked under the preview.
    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    pane()->layoutButton()->click();
    settle();
    const TaskLogsResult logs{.output = {TaskLogsResult::Output{.title = "npm test",
                                                                .text = "> sync@1.0.0 test\n> node --test\n\nok 1\n",
                                                                .createdAt = "2026-12-14T10:09:00Z"}},
                              .log = TaskLogsResult::Log{.path = "/work/profile/runs/r1/agent.log",
                                                         .text = "Starting the agent…\n",
                                                         .truncated = true,
                                                         .error = std::nullopt}};
    answer("native_task_logs", encode(logs));
    ASSERT_TRUE(waitUntil([&] { return pane()->dockedLogs() && pane()->dockedLogs()->logText(); }));
    settle();
    EXPECT_TRUE(shownWhole(pane()->dockedLogs()));
    keepScreenshot(window.get(), QStringLiteral("task-pane-docked-logs.png"));

    // The Logs tab on its own: a view of its own, which loads again.
    const auto loads = live.fake->count("native_task_logs");
    press(Qt::Key_J, Qt::ControlModifier);
    auto *tab = qobject_cast<TaskLogsView *>(pane()->content());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_task_logs") > loads; }));
    answer("native_task_logs", encode(logs));
    ASSERT_TRUE(waitUntil([&] { return tab->logText() != nullptr; }));
    settle();
    EXPECT_TRUE(shownWhole(tab));
    keepScreenshot(window.get(), QStringLiteral("task-pane-logs.png"));
}

// At the window's minimum size every tab keeps its whole label, the hide
// button stays inside the pane, and a notice shows every line it wraps to.
TEST_F(PaneInWindow, TabLabelsAndNoticesShowWholeAtTheMinimumSize)
{
    const auto expectWhole = [&](const char *face) {
        SCOPED_TRACE(face);
        for (const auto &[tab, text] : kTaskWorkTabs) {
            QAbstractButton *button = pane()->tabButton(tab);
            if (!button->isVisible())
                continue;
            EXPECT_TRUE(shownWhole(button)) << button->text().toStdString();
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << button->text().toStdString();
        }
        auto *hide = pane()->findChild<QAbstractButton *>(QStringLiteral("closeTaskWorkPane"));
        ASSERT_TRUE(hide);
        EXPECT_TRUE(shownWhole(hide));
        EXPECT_LE(hide->mapTo(pane(), QPoint(hide->width(), 0)).x(), pane()->width());
        QList<TaskPaneEmptyState *> notices = pane()->content()->findChildren<TaskPaneEmptyState *>();
        if (auto *own = qobject_cast<TaskPaneEmptyState *>(pane()->content()))
            notices.append(own);
        for (auto *notice : std::as_const(notices)) {
            for (auto *label : notice->findChildren<QLabel *>()) {
                if (label->isVisible() && label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
                }
            }
        }
    };

    ASSERT_NO_FATAL_FAILURE(showDetails());
    expectWhole("Details");

    pane()->tabButton(TaskWorkTab::ask)->click();
    settle();
    ASSERT_TRUE(pane()->content()->inherits("quillmere::chat::AgentChatView")) << "the agent chat, embedded";
    expectWhole("Ask");

    pane()->tabButton(TaskWorkTab::preview)->click();
    settle();
    if (screen->settings().docksLogs) {
        pane()->layoutButton()->click();
        settle();
    }
    expectWhole("Preview");
    pane()->layoutButton()->click();
    settle();
    ASSERT_TRUE(screen->settings().docksLogs);
    expectWhole("Preview with the logs docked");
}
