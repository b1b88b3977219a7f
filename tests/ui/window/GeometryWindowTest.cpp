// The real window at its minimum size and at its default size with the work
// pane open: on every page that a person meets first, no text is cut and no
// control lies over another.

#include "tests/support/Geometry.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/theme/QuillmereStyle.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

using quillmere::conversation::TaskConversationWorkspace;
using quillmere::conversation::TaskWorkTab;
using quillmere::theme::FakeSystemAppearance;
using quillmere::theme::QuillmereStyle;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Long enough texts where they are cut first: a title, notes, urgent tasks
// with due dates, a working Codex run whose goal and council the composer offers.
Workspace fullWorkspace()
{
    const auto item = [](std::string id, std::string title, WorkStatus status) {
        WorkItem t = test::task(std::move(id), std::move(title), "2026-03-01T09:00:00.000Z");
        t.status = status;
        t.taskKey = "QM-" + t.id;
        t.notes = "Notes that say what is to be done and why it matters to the people who asked";
        return t;
    };
    WorkItem urgent = item("2", "Draft the onboarding copy for the welcome screen", WorkStatus::todo);
    urgent.priority = Priority::urgent;
    urgent.dueDate = "2026-03-02";
    Workspace w = workspace({item("1", "Fix the flaky sign-in test on the build server", WorkStatus::working), urgent,
                             item("3", "Check the sign-in flow", WorkStatus::todo),
                             item("4", "Ship the beta", WorkStatus::done)});
    AgentRun run;
    run.id = "r1";
    run.taskId = "1";
    run.agent = Agent::codex;
    run.state = "review";
    run.threadId = "thread-1";
    run.updatedAt = "2026-03-01T10:00:00.000Z";
    w.agentRuns = {run};
    w.agentAssignments = {{"1", "r1"}};
    w.agentConnectionReady = true;
    return w;
}

class WindowGeometry : public ::testing::TestWithParam<bool>
{
protected:
    static void SetUpTestSuite()
    {
        if (!qobject_cast<QuillmereStyle *>(QApplication::style()))
            QApplication::setStyle(new QuillmereStyle);
    }
    void SetUp() override
    {
        window = std::make_unique<MainWindow>(*live.model, &appearance);
        window->resize(roomy() ? MainWindow::kInitialSize : window->minimumSize());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    bool roomy() const { return GetParam(); }
    std::string size() const { return roomy() ? "default" : "minimum"; }
    void expectInPlace(const std::string &where)
    {
        SCOPED_TRACE(where + " at the " + size() + " size");
        // While a sheet is up, only what it holds is in front.
        auto *overlay = window->findChild<sheets::SheetOverlay *>();
        for (const Misplaced &part : misplacedControls(window.get(), overlay && overlay->isUp() ? overlay : nullptr))
            ADD_FAILURE() << part.what;
        if (QWidget *sheet = QApplication::activeModalWidget(); sheet && sheet != window.get())
            for (const Misplaced &part : misplacedControls(sheet))
                ADD_FAILURE() << part.what;
        keepScreenshot(window.get(), QString::fromStdString("geometry-" + where + "-" + size() + ".png"));
    }
    TaskConversationWorkspace *taskScreen() const
    {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen : nullptr;
    }

    FakeWorkspace live{fullWorkspace()};
    FakeSystemAppearance appearance;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_P(WindowGeometry, ThePagesShowTheirTextsWholeAndApart)
{
    for (const auto &[page, name] :
         {std::pair{WorkspacePage::dashboard(), "dashboard"}, std::pair{WorkspacePage::board("A"), "board"},
          std::pair{WorkspacePage::all(), "all-tasks"}}) {
        live.model->navigate(page);
        expectInPlace(name);
    }
    live.model->window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    expectInPlace("settings");
    live.model->window().setSheet(std::nullopt);
}

TEST_P(WindowGeometry, TheTaskScreenWithItsWorkPaneShowsItsTextsWholeAndApart)
{
    live.model->select(live.model->store().workspace()->tasks.front());
    ASSERT_TRUE(waitUntil([&] { return taskScreen() != nullptr; }));
    expectInPlace("task-screen");
    for (const auto &[tab, name] : {std::pair{TaskWorkTab::details, "details"}, std::pair{TaskWorkTab::logs, "logs"}}) {
        taskScreen()->shortcut(tab);
        expectInPlace(std::string("task-pane-") + name);
        taskScreen()->shortcut(tab);
    }
}

// The welcome's column uses the window's width, and none of its headings
// ends on a lone word.
TEST_P(WindowGeometry, TheWelcomeShowsItsTextsWholeAndApart)
{
    live.model->window().setOnboardingActive(true);
    auto *heading = window->findChild<QLabel *>(QStringLiteral("welcomeHeading"));
    ASSERT_TRUE(heading);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(heading->accessibleName().toStdString());
        expectInPlace("welcome-" + std::to_string(step + 1));
        EXPECT_GE(heading->width(), std::min(480, window->width() / 2));
        QTextLayout layout(heading->text(), heading->font());
        layout.beginLayout();
        QString last;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(heading->contentsRect().width());
            last = heading->text().mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        EXPECT_TRUE(last.contains(QChar(0x00A0)) || last.contains(QLatin1Char(' ')))
            << "ends on " << last.toStdString();
        if (step < 2)
            QTest::keyClick(window->findChild<QWidget *>(QStringLiteral("welcomeContinue")), Qt::Key_Space);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowGeometry, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Default" : "Minimum"; });
