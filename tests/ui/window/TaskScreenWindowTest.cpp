// The task screen inside the real main window: its shortcuts, Escape, the
// order Tab takes through it, and its fit at the window's minimum size.
#include "platform/screenreader/ScreenReader.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include <set>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

Workspace taskWorkspace()
{
    WorkItem work = test::task("work", "Refactor the sync engine", "2026-12-14T10:06:06.000Z");
    work.status = WorkStatus::working;
    work.taskKey = "QM-4";
    WorkItem other = test::task("todo", "Write the release notes", "2026-12-14T10:07:06.000Z");
    Workspace snapshot = workspace({work, other});
    addWorkingRun(snapshot, "work", "/work/project");
    snapshot.agentConnectionReady = true;
    return snapshot;
}

class TaskScreenWindow : public MainWindowFixture<>
{
protected:
    TaskScreenWindow() : MainWindowFixture(taskWorkspace()) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow());
        screen = openFirstTask();
        ASSERT_TRUE(screen);
    }

    ComposerTextField *field() const { return screen->thread()->composer()->textField(); }
    void press(QWidget *to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(to, Qt::Key(key), modifiers);
        QApplication::processEvents();
    }

    TaskConversationWorkspace *screen = nullptr;
};

} // namespace

TEST_F(TaskScreenWindow, TheTabShortcutsWorkFromTheComposerAndOnlyOnTheTaskScreen)
{
    field()->setFocus();
    const struct
    {
        QKeyCombination keys;
        TaskWorkTab tab;
    } cases[] = {
        {Qt::CTRL | Qt::SHIFT | Qt::Key_D, TaskWorkTab::changes},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_B, TaskWorkTab::preview},
        {Qt::CTRL | Qt::Key_Semicolon, TaskWorkTab::ask},
        {Qt::CTRL | Qt::Key_J, TaskWorkTab::logs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(textOf(c.tab)));
        press(field(), c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_TRUE(screen->settings().showsInspector);
        EXPECT_EQ(screen->settings().tab, c.tab);
        EXPECT_TRUE(screen->workPane()->isVisible());
        EXPECT_TRUE(field()->toPlainText().isEmpty()) << "a shortcut types nothing";
    }
    press(field(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(screen->settings().showsInspector) << "the same tab's shortcut hides the pane";

    // Typing in the composer is the composer's: Enter adds a line, no send.
    field()->setFocus();
    QTest::keyClicks(field(), "two");
    press(field(), Qt::Key_Return);
    EXPECT_EQ(field()->toPlainText(), "two\n");

    // Back on the board, the screen's shortcuts are gone with it.
    press(field(), Qt::Key_Escape);
    ASSERT_FALSE(live.model->window().selection());
    ASSERT_FALSE(screen->isVisible());
    press(window.get(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(screen->settings().showsInspector);
}

TEST_F(TaskScreenWindow, EscapeClosesTheComposersConfirmationBeforeLeavingTheTask)
{
    QAbstractButton *stop = screen->findChild<QAbstractButton *>("taskStopRun");
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isVisible());
    stop->setFocus();
    press(stop, Qt::Key_Space);
    ASSERT_TRUE(screen->thread()->thread().state().stopTarget);
    press(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(screen->thread()->thread().state().stopTarget) << "Escape is \"Keep running\"";
    EXPECT_TRUE(live.model->window().selection()) << "and the task stays open";
    press(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    EXPECT_FALSE(live.model->window().selection());
}

TEST_F(TaskScreenWindow, TabReachesEveryControlOfTheThreadInsideTheMinimumWindow)
{
    // With text, so that the send control takes part.
    field()->setFocus();
    QTest::keyClicks(field(), "Hello");
    auto *board = screen->findChild<QWidget *>("taskWorkspaceBoard");
    ASSERT_NE(board, nullptr);
    board->setFocus(Qt::TabFocusReason);
    std::set<QWidget *> reached;
    std::vector<QWidget *> order;
    for (int i = 0; i < 200; ++i) {
        QWidget *now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (reached.insert(now).second)
            order.push_back(now);
        press(now, Qt::Key_Tab);
    }
    const QRect inside = window->rect();
    int controls = 0;
    for (QAbstractButton *button : screen->thread()->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || !button->isEnabled() || !(button->focusPolicy() & Qt::TabFocus))
            continue;
        SCOPED_TRACE(button->objectName().toStdString() + " " + button->text().toStdString());
        ++controls;
        EXPECT_TRUE(reached.contains(button)) << "reached by Tab";
        EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty()) << "named";
        const QRect at(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(inside.contains(at)) << "whole inside the window at its minimum size";
    }
    EXPECT_GT(controls, 5);
    // From the back button: the header, then the composer's field, then its
    // send control, then the footer.
    const auto position = [&](QWidget *w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    const auto *composer = screen->thread()->composer();
    QWidget *search = screen->thread()->searchButton();
    if (!search->isVisible()) // it went into the header's overflow menu
        search = screen->findChild<QWidget *>("taskHeaderMore");
    QWidget *send = composer->sendButton()->isVisible() ? static_cast<QWidget *>(composer->sendButton())
                                                        : static_cast<QWidget *>(composer->queueButton());
    QWidget *markDone = screen->findChild<QWidget *>("taskMarkDone");
    ASSERT_TRUE(send && send->isEnabled() && markDone);
    EXPECT_EQ(position(board), 0);
    EXPECT_LT(position(search), position(field()));
    EXPECT_LT(position(field()), position(send));
    EXPECT_LT(position(send), position(markDone));
}

TEST_F(TaskScreenWindow, ForcedDoneFailureIsTheModelsNotice)
{
    auto *markDone = screen->findChild<QPushButton *>("taskMarkDone");
    ASSERT_TRUE(markDone && markDone->isVisible());
    markDone->click();
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        alert = window->findChild<QMessageBox *>("taskForceDoneAlert");
        return alert && alert->isVisible();
    }));
    QAbstractButton *done = nullptr;
    for (QAbstractButton *b : alert->buttons())
        if (b->text() == "Mark Done")
            done = b;
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(live.fake->count("force_complete_task"), 0u) << "nothing is sent before the answer";
    done->click();
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("force_complete_task") == 1; }));
    for (const auto &request : live.fake->held)
        if (request["name"] == "force_complete_task") {
            EXPECT_EQ(request["input"]["id"], "work");
            live.fake->sendLine(
                {{"id", request["id"]}, {"error", {{"code", "CONFLICT"}, {"message", "Task changed."}}}});
        }
    EXPECT_TRUE(waitUntil([&] { return live.model->window().notice().has_value(); }));
}

// The thread speaks through the screen reader the application hands the
// window: a run that comes to need the user says so.
TEST_F(TaskScreenWindow, TheThreadSpeaksThroughTheScreenReaderTheApplicationHandsIn)
{
    platform::FakeScreenReader *reader = nullptr;
    window::WindowServices services;
    services.composer.screenReader = [&reader](QWidget *) {
        auto made = std::make_unique<platform::FakeScreenReader>();
        reader = made.get();
        return made;
    };
    window.reset();
    ASSERT_TRUE(
        showWindow(std::make_unique<MainWindow>(model(), &appearance, std::move(services)), QSize(), Until::active));
    screen = openFirstTask();
    ASSERT_TRUE(screen && reader);
    model().window().setIsWorkspaceWindowActive(true);
    Workspace asking = taskWorkspace();
    asking.agentRuns[0].state = "needs-input";
    asking.agentRuns[0].approval = AgentRun::Approval{};
    live.fake->snapshot = asking;
    live.fake->sendLine({{"event", "changed"}});
    EXPECT_TRUE(waitUntil([&] { return reader->announced == std::vector<QString>{QStringLiteral("Needs you")}; }));
}

// The composer's field grows a line at a time from two lines to five, with
// no scroll bar until a sixth; no key sends what it holds.
TEST_F(TaskScreenWindow, TheComposerGrowsFromTwoToFiveLinesAndNoKeySends)
{
    ComposerTextField *text = field();
    text->setFocus();
    QScrollBar *bar = text->verticalScrollBar();
    // Each layout the field sits in takes its turn of the event loop.
    const auto settled = [&] {
        for (int pass = 0; pass < 5; ++pass)
            QApplication::processEvents();
    };
    settled();
    const int twoLines = text->height();
    std::vector<int> heights;
    for (int line = 1; line <= 6; ++line) {
        SCOPED_TRACE(line);
        if (line > 1)
            press(text, Qt::Key_Return);
        QTest::keyClicks(text, QStringLiteral("Line %1").arg(line));
        settled();
        heights.push_back(text->height());
        EXPECT_TRUE(waitUntil([&] { return bar->isVisible() == (line > 5); })) << "a scroll bar only past five lines";
    }
    EXPECT_EQ(heights[0], twoLines);
    EXPECT_EQ(heights[1], twoLines) << "two lines fit the field as it starts";
    for (int line = 3; line <= 5; ++line)
        EXPECT_GT(heights[line - 1], heights[line - 2]) << "line " << line << " grows the field";
    EXPECT_EQ(heights[5], heights[4]) << "the sixth scrolls";
    EXPECT_TRUE(screen->thread()->composer()->sendButton()->isVisible());

    const std::size_t before = live.fake->held.size();
    for (const QKeyCombination keys : {QKeyCombination(Qt::CTRL | Qt::Key_Return), QKeyCombination(Qt::Key_Enter),
                                       QKeyCombination(Qt::CTRL | Qt::Key_Enter)})
        press(text, keys.key(), keys.keyboardModifiers());
    settled();
    for (std::size_t i = before; i < live.fake->held.size(); ++i)
        EXPECT_EQ(live.fake->held[i]["name"], "native_task_save_draft") << "only the draft is saved, nothing sent";
}
