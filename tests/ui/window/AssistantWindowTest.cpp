// The assistant page in the application's main window at its minimum size,
// reached as a user reaches it with the keyboard alone: the sidebar's entry
// beside an open task and the header's button on any other page. The
// on-device model is a fake local server, the workspace the real service.
#include "model/TaskAssistant.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/AppAlert.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/assistant/TaskAssistantView.h"
#include "ui/theme/ChatTranscript.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using quillmere::assistant::TaskAssistantView;
using quillmere::theme::ThemedScrollView;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class AssistantWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QUILLMERE_ONDEVICE_URL"), server.base().toString());
        environment.insert(QStringLiteral("QUILLMERE_ONDEVICE_MODEL"), QStringLiteral("fake-model"));
        live = liveWorkspaceWith(environment);
        ASSERT_TRUE(openWindow(QSize(), Until::active));
    }
    TaskAssistantView *page() const { return qobject_cast<TaskAssistantView *>(window->view()->currentPage()); }
    // Presses Tab until `reached` holds for the focused widget; false when
    // the focus went round without getting there.
    bool tabTo(const std::function<bool(QWidget *)> &reached)
    {
        for (int i = 0; i < 120; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && reached(focus))
                return true;
            QTest::keyClick(focus ? focus : window.get(), Qt::Key_Tab);
        }
        return false;
    }
    static std::function<bool(QWidget *)> named(const char *name)
    {
        return [name](QWidget *w) { return w->objectName() == QLatin1String(name); };
    }

    FakeModelServer server;
};

// Both tasks to Done, and a third that the workspace refuses: no such task.
json::Value moveBoth(const WorkItem &first, const WorkItem &second)
{
    const auto move = [](const std::string &id, std::int64_t revision) {
        return json::Value{{"kind", "move"},   {"taskId", id},        {"revision", revision},
                           {"status", "Done"}, {"priority", nullptr}, {"plan", nullptr}};
    };
    return {{"route", "actions"},
            {"reply", "Two tasks can move to Done."},
            {"task", nullptr},
            {"projectName", nullptr},
            {"actions", {move(first.id, first.revision), move(second.id, second.revision), move("gone", 1)}}};
}

} // namespace

TEST_F(AssistantWindow, TheSidebarAndTheHeaderLeadToThePageAndAConfirmedMoveLands)
{
    const std::string login = live->createTask("Fix login").id;
    const std::string docs = live->createTask("Write docs").id;

    // Beside an open task the sidebar holds the entry.
    live->model->select(*live->find(login));
    ASSERT_TRUE(waitUntil([&] {
        auto *entry = window->findChild<QAbstractButton *>(QStringLiteral("sidebarAskQuillmere"));
        return entry && entry->isVisible() && entry->isEnabled();
    }));
    ASSERT_TRUE(tabTo(named("sidebarAskQuillmere"))) << "the sidebar's entry is reachable";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
    EXPECT_FALSE(live->model->window().selection());
    ASSERT_TRUE(waitUntil([&] { return page()->unavailableText().isEmpty(); }, 12000));

    // The page says what it is and what to ask before anything is asked.
    TaskAssistantView *view = page();
    auto *heading = view->findChild<QLabel *>(QStringLiteral("assistantTitle"));
    ASSERT_TRUE(heading && heading->isVisible());
    EXPECT_EQ(heading->text(), "Ask Quillmere");
    ASSERT_TRUE(view->transcript()->emptyLabel() && view->transcript()->emptyLabel()->isVisible());
    EXPECT_EQ(view->transcript()->emptyLabel()->text(), "Ask for a new task, a new project or changes to your tasks.");
    EXPECT_EQ(view->transcript()->verticalScrollBar()->property(ThemedScrollView::kThemedProperty), true);

    // Ask, leave the second change out, confirm: by keyboard alone.
    ASSERT_TRUE(tabTo([&](QWidget *w) { return w == view->requestField(); })) << "the request field is reachable";
    server.answer(moveBoth(*live->find(login), *live->find(docs)));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("finish login and docs"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->actionBoxes().size() == 3; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !live->model->taskAssistant().busy(); }));
    // The request on its panel, the reply as text, both at the leading edge.
    const auto &rows = view->transcript()->rowWidgets();
    ASSERT_EQ(rows.size(), 2u);
    auto *request = rows[0]->findChild<QLabel *>(QStringLiteral("assistantUser"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text(), "finish login and docs");
    EXPECT_EQ(qobject_cast<QLabel *>(rows[1])->text(), "Two tasks can move to Done.");
    EXPECT_EQ(rows[0]->x(), rows[1]->x());
    EXPECT_FALSE(view->transcript()->emptyLabel());
    // A change the workspace refuses keeps a box, off and out of reach, and says why.
    QCheckBox *refused = view->actionBoxes()[2];
    EXPECT_FALSE(refused->isChecked());
    EXPECT_FALSE(refused->isEnabled());
    EXPECT_EQ(refused->accessibleDescription(), "This task doesn’t exist.");
    ASSERT_TRUE(tabTo([&](QWidget *w) { return w == view->actionBoxes()[1]; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(view->actionBoxes()[1]->isChecked());
    ASSERT_TRUE(tabTo([&](QWidget *w) { return w == view->confirmButton(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return live->find(login)->status == WorkStatus::done; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return view->actionBoxes().empty(); }));
    // The changes went with the keyboard in them: it is back in the request
    // field, not on the window's first control.
    EXPECT_EQ(QApplication::focusWidget(), view->requestField());
    EXPECT_EQ(live->find(docs)->status, WorkStatus::todo);
    drainEvents();
    keepScreenshot(window.get(), QStringLiteral("assistant-window.png"));
    // Every control of the page stays inside the smallest window.
    for (QWidget *control :
         std::initializer_list<QWidget *>{view->requestField(), view->sendButton(), view->transcript()})
        EXPECT_TRUE(window->rect().contains(QRect(control->mapTo(window.get(), QPoint(0, 0)), control->size())))
            << control->objectName().toStdString();

    // Clearing the history asks first, in the app's alert: Escape keeps it,
    // "Clear history" reached by Tab and pressed by Space clears it.
    const auto askToClear = [&] {
        EXPECT_TRUE(tabTo(named("assistantClear")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QMessageBox *alert = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (alert = shownAlert(QStringLiteral("assistantClearAlert"))) != nullptr; }));
        if (alert) {
            QApplication::setActiveWindow(alert); // offscreen nothing activates it
            QApplication::processEvents();
        }
        return alert;
    };
    ASSERT_TRUE(waitUntil([&] { return !live->model->taskAssistant().busy(); }));
    ASSERT_FALSE(live->model->taskAssistant().entries().empty());
    QMessageBox *alert = askToClear();
    ASSERT_TRUE(alert);
    expectAppAlert(alert, window.get());
    EXPECT_EQ(alert->defaultButton(), alertButton(alert, QStringLiteral("Cancel")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownAlert(QStringLiteral("assistantClearAlert")); }));
    QApplication::setActiveWindow(window.get()); // nor gives the window the keyboard back
    QApplication::processEvents();
    EXPECT_FALSE(live->model->taskAssistant().entries().empty());
    alert = askToClear();
    ASSERT_TRUE(alert);
    QAbstractButton *clear = alertButton(alert, QStringLiteral("Clear history"));
    ASSERT_TRUE(clear);
    for (int tab = 0; tab < 4 && QApplication::focusWidget() != clear; ++tab)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : alert, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), clear);
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return live->model->taskAssistant().entries().empty(); }));
    QApplication::setActiveWindow(window.get());

    // On any other page the header's button leads there.
    live->model->navigate(WorkspacePage::dashboard());
    ASSERT_TRUE(waitUntil([&] { return !page(); }));
    ASSERT_TRUE(tabTo(named("askQuillmere"))) << "the header's button is reachable";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
}
