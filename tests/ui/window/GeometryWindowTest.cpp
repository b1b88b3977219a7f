// The real window at its minimum size and at its default size with the work
// pane open: on every page that a person meets first, no text is cut and no
// control lies over another.

#include "service/records/AgentOptions.h"
#include "service/records/TaskWork.h"
#include "tests/support/Geometry.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/settings/AppearanceSection.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ElidedLabel.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/window/MainWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>

using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Long enough texts where they are cut first: a title, notes, urgent tasks
// with due dates, a working Codex run whose goal and council the composer offers.
Workspace fullWorkspace()
{
    const auto item = [](std::string id, std::string title, WorkStatus status) {
        return detailedTask(std::move(id), std::move(title), status,
                            "Notes that say what is to be done and why it matters to the people who asked");
    };
    WorkItem urgent = item("2", "Draft the onboarding copy for the welcome screen", WorkStatus::todo);
    urgent.priority = Priority::urgent;
    urgent.dueDate = "2026-03-02";
    Workspace w = workspace({item("1", "Fix the flaky sign-in test on the build server", WorkStatus::working), urgent,
                             item("3", "Check the sign-in flow", WorkStatus::todo),
                             item("4", "Ship the beta", WorkStatus::done)});
    addRun(w, "1", Agent::codex, "review").threadId = "thread-1";
    return w;
}

class WindowGeometry : public MainWindowFixture<FakeWorkspace, ::testing::TestWithParam<bool>>
{
protected:
    WindowGeometry() : MainWindowFixture(fullWorkspace()) {}
    void SetUp() override { ASSERT_TRUE(openWindow(roomy() ? MainWindow::kInitialSize : QSize())); }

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
    // The work pane, open, lies whole inside the window: the thread beside
    // it is no wider than the room the pane leaves it.
    static void settle()
    {
        for (int pass = 0; pass < 10; ++pass)
            QApplication::processEvents();
    }
    void expectPaneInside(const std::string &where)
    {
        SCOPED_TRACE(where + " at " + std::to_string(window->width()) + " wide");
        QWidget *pane = taskScreen()->workPane();
        ASSERT_TRUE(pane->isVisible());
        EXPECT_LE(pane->mapTo(window.get(), QPoint(pane->width(), 0)).x(), window->width())
            << "the work pane runs past the window's edge beside a thread " << taskScreen()->thread()->width()
            << " wide";
    }
    // The service offers the council and Codex goals: the composer's tool
    // row holds every button it can, where it is first crowded.
    void answerAgentOptions()
    {
        ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_agent_options") > 0; }));
        ConversationAgentOptions options;
        options.defaultAgent = Agent::codex;
        options.availableAgents = {Agent::claude, Agent::codex};
        options.supportsAgentCouncil = true;
        options.supportsCodexGoals = true;
        for (const json::Value &request : live.fake->held)
            if (request["name"] == "native_agent_options")
                live.fake->reply(request, encode(options));
        for (const char *name : {"openAgentCouncil", "openCodexGoal"})
            ASSERT_TRUE(waitUntil([&] {
                auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
                return button && button->isVisible();
            })) << name;
    }
    // Answers the held requests named `name` with `data`, and only those.
    void answerHeld(const std::string &name, const json::Value &data)
    {
        std::vector<json::Value> answered;
        std::vector<json::Value> others;
        for (json::Value &request : std::exchange(live.fake->held, {}))
            (request["name"] == name ? answered : others).push_back(std::move(request));
        // Held before the replies: what they ask for next comes after.
        live.fake->held = std::move(others);
        for (const json::Value &request : answered)
            live.fake->reply(request, data);
    }
    // The agent of the first task asks to run a command: its status becomes
    // a button beside the title.
    void askForApproval()
    {
        AgentRun &run = live.fake->snapshot.agentRuns.front();
        run.state = "needs-input";
        run.approval = AgentRun::Approval{.id = "a1",
                                          .title = "Allow Bash?",
                                          .details = "$ npm test",
                                          .canApprove = true,
                                          .questions = std::nullopt,
                                          .requestDigest = std::nullopt,
                                          .canReviewRemotely = std::nullopt};
        ++live.fake->snapshot.revision;
        live.model->store().scheduleRefresh();
        ASSERT_TRUE(waitUntil([&] {
            auto *status = window->findChild<QPushButton *>(QStringLiteral("taskReviewAgentRequest"));
            return status && status->isVisible();
        }));
    }
    // The header's title is whole, or the tabs' words, the link and the
    // search have made room for it first and "Board" keeps its word.
    void expectTitleRoom()
    {
        auto *title = window->findChild<theme::ElidedLabel *>(QStringLiteral("taskConversationTitle"));
        auto *board = window->findChild<QPushButton *>(QStringLiteral("taskWorkspaceBoard"));
        auto *thread = window->findChild<QPushButton *>(QStringLiteral("taskThreadTab"));
        ASSERT_TRUE(title && board && thread);
        if (title->text() == title->fullText())
            return;
        SCOPED_TRACE("cut to " + title->text().toStdString());
        EXPECT_TRUE(thread->text().isEmpty()) << "the tabs show their symbols first";
        for (const char *moved : {"taskSearch", "copyTaskLink"}) {
            auto *button = window->findChild<QWidget *>(QString::fromLatin1(moved));
            EXPECT_FALSE(button && button->isVisible()) << moved << " moves into the overflow menu first";
        }
        if (board->text() == QStringLiteral("Board"))
            return;
        // "Board" gives up its word last, once the pane's button and the tabs have moved.
        for (const char *moved : {"toggleWorkPane", "taskThreadTab"}) {
            auto *button = window->findChild<QWidget *>(QString::fromLatin1(moved));
            EXPECT_FALSE(button && button->isVisible()) << moved << " moves before Board's word";
        }
    }
    // Where the task list shows, the first task's row holds its whole
    // title on at most two lines and the run's status below it.
    void expectListRow(const QString &title)
    {
        QWidget *list = taskScreen()->taskList();
        if (!list->isVisible())
            return;
        auto *row = list->findChild<QWidget *>(QStringLiteral("taskScreenRow-1"));
        ASSERT_TRUE(row);
        auto *shownTitle = row->findChild<QWidget *>(QStringLiteral("taskScreenRowTitle"));
        auto *status = row->findChild<QWidget *>(QStringLiteral("taskScreenRowStatus"));
        ASSERT_TRUE(shownTitle && status && status->isVisible());
        const QStringList lines = shownTitle->property("shownText").toString().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 2);
        EXPECT_EQ(lines.join(QLatin1Char(' ')).toStdString(), title.toStdString())
            << "the whole title, on its two lines";
        EXPECT_GE(shownTitle->height(), lines.size() * shownTitle->fontMetrics().lineSpacing());
        EXPECT_GE(status->mapTo(row, QPoint(0, 0)).y(), shownTitle->mapTo(row, QPoint(0, shownTitle->height())).y())
            << "the status on the line below the title";
    }
    // A command's output and a log file whose path and lines are wider than
    // the pane: they scroll inside their wells, within the pane's margins.
    void answerLogs()
    {
        ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_task_logs") > 0; }));
        const std::string wide(300, 'x');
        const TaskLogsResult logs{
            .output = {TaskLogsResult::Output{.title = "npm test -- --runInBand --reporter=verbose " + wide,
                                              .text = "> test\n" + wide + "\nok 1\n",
                                              .createdAt = "2026-03-01T10:00:00Z"}},
            .log = TaskLogsResult::Log{.path = "/home/someone/projects/alpha/.quillmere/runs/r1/" + wide + ".log",
                                       .text = "Starting the agent " + wide + "\n",
                                       .truncated = true,
                                       .error = std::nullopt}};
        for (const json::Value &request : live.fake->held)
            if (request["name"] == "native_task_logs")
                live.fake->reply(request, encode(logs));
        auto *scroll = window->findChild<QAbstractScrollArea *>(QStringLiteral("taskLogsScroll"));
        ASSERT_TRUE(waitUntil([&] {
            scroll = window->findChild<QAbstractScrollArea *>(QStringLiteral("taskLogsScroll"));
            return scroll && scroll->isVisible();
        }));
        QApplication::processEvents();
        const auto *content = qobject_cast<QScrollArea *>(scroll)->widget();
        EXPECT_LE(content->width(), scroll->viewport()->width()) << "nothing runs past the pane's edge";
    }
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
    // The theme cards draw their details themselves: whole, on as many lines as they take.
    const auto cards = window->findChildren<settings::ThemeCard *>();
    for (const settings::ThemeCard *card : cards) {
        SCOPED_TRACE(card->accessibleName().toStdString());
        EXPECT_GE(card->height(), card->heightForWidth(card->width()));
        EXPECT_EQ(card->geometry().top(), cards.front()->geometry().top());
        EXPECT_EQ(card->height(), cards.front()->height()) << "a row of equal cards";
    }
    live.model->window().setSheet(std::nullopt);

    // Nothing left to do: the dashboard's empty state, its caption whole.
    live.fake->snapshot.tasks.clear();
    const std::int64_t revision = ++live.fake->snapshot.revision;
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return live.model->store().workspace()->revision == revision; }));
    live.model->navigate(WorkspacePage::dashboard());
    ASSERT_TRUE(waitUntil([&] {
        const auto captions = window->findChildren<QLabel *>(QStringLiteral("emptyCaption"));
        return std::any_of(captions.begin(), captions.end(), [](QLabel *c) { return c->isVisible(); });
    }));
    expectInPlace("dashboard-empty");
}

TEST_P(WindowGeometry, TheTaskScreenWithItsWorkPaneShowsItsTextsWholeAndApart)
{
    live.model->select(live.model->store().workspace()->tasks.front());
    ASSERT_TRUE(waitUntil([&] { return taskScreen() != nullptr; }));
    answerAgentOptions();
    expectInPlace("task-screen");
    // Each tab from the one before, as the user switches: the thread makes
    // way for a wider pane in the layout pass that follows the switch, never
    // leaving the pane past the window's edge while its own rows refit.
    for (const auto &[tab, name] :
         {std::pair{TaskWorkTab::preview, "preview"}, std::pair{TaskWorkTab::details, "details"},
          std::pair{TaskWorkTab::logs, "logs"}, std::pair{TaskWorkTab::details, "details"},
          std::pair{TaskWorkTab::changes, "changes"}}) {
        taskScreen()->shortcut(tab);
        QApplication::processEvents();
        expectPaneInside(name);
        if (tab == TaskWorkTab::logs)
            answerLogs();
        if (tab != TaskWorkTab::changes)
            expectInPlace(std::string("task-pane-") + name);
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

// A task no agent has taken yet, with every picker and tool the composer
// offers: at either size, in the light and dark themes, each picker shows
// its value whole (the bottom row takes a second line first) and each tool
// its words, or its symbol alone where the row has no room for them.
TEST_P(WindowGeometry, TheComposersRowsShowTheirWordsWhole)
{
    // With the local agent tools, as a developer's build has them: dictation
    // and window capture join the tool row.
    window.reset();
    conversation::ComposerDevices devices;
    devices.toolSwitches = [] {
        return conversation::ComposerToolSwitches{
            .localAgentTools = true, .qaBuild = false, .dictationPreview = false, .windowCapturePreview = false};
    };
    ASSERT_TRUE(showWindow(std::make_unique<MainWindow>(model(), &appearance, std::move(devices)),
                           roomy() ? MainWindow::kInitialSize : QSize()));
    const WorkItem fresh = live.model->store().workspace()->tasks.at(2);
    live.model->select(fresh);
    ASSERT_TRUE(waitUntil([&] { return taskScreen() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_agent_options") > 0; }));
    ConversationAgentOptions options;
    options.defaultAgent = Agent::claude;
    options.availableAgents = {Agent::claude, Agent::codex, Agent::gemini};
    options.agentModels = {{.agent = pairwell::PhoneAgent::claude, .id = "sonnet", .title = "Sonnet 4.5"},
                           {.agent = pairwell::PhoneAgent::claude, .id = "opus", .title = "Opus 4.1"}};
    options.supportsTaskIsolation = true;
    options.supportsAgentCouncil = true;
    options.supportsAgentActions = true;
    options.supportsTaskText = true;
    options.workingFolder = "/home/someone/projects/alpha-website-redesign";
    answerHeld("native_agent_options", encode(options));
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_agent_efforts") > 0; }));
    answerHeld("native_agent_efforts",
               {{"models", {{{"id", "sonnet"}, {"efforts", {"low", "medium", "high", "xhigh"}}}}}});
    live.answerThreadReads();
    conversation::ConversationComposer *composer = taskScreen()->thread()->composer();
    ASSERT_TRUE(
        waitUntil([&] { return composer->councilButton()->isVisible() && composer->agentPicker()->isVisible(); }));
    // The model's efforts show once the model is chosen.
    taskScreen()->thread()->thread().setSelectedModel("sonnet");
    ASSERT_TRUE(waitUntil([&] { return composer->effortPicker()->isVisible(); }));

    for (const auto theme : {pairwell::QuillmereTheme::light, pairwell::QuillmereTheme::graphite}) {
        live.fake->snapshot.theme = theme;
        ++live.fake->snapshot.revision;
        live.model->store().scheduleRefresh();
        ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(window.get()).theme == theme; }));
        const std::string name = theme == pairwell::QuillmereTheme::light ? "light" : "graphite";
        expectInPlace("composer-" + name);
        for (QPushButton *tool : {composer->councilButton(), composer->sharedFolderButton()}) {
            SCOPED_TRACE(tool->objectName().toStdString());
            EXPECT_FALSE(tool->accessibleName().isEmpty());
            if (tool->text().isEmpty()) {
                EXPECT_FALSE(tool->icon().isNull()) << "a tool without its words shows its symbol";
            }
        }
        // The field, the pickers and the send control share one rounded
        // surface, each inside its padding.
        auto *surface = composer->findChild<QWidget *>(QStringLiteral("taskConversationComposerSurface"));
        ASSERT_TRUE(surface);
        const QRect inside = surface->rect().adjusted(11, 11, -11, -11);
        for (QWidget *part :
             std::initializer_list<QWidget *>{composer->textField(), composer->agentPicker(), composer->modelPicker(),
                                              composer->effortPicker(), composer->sendButton()})
            EXPECT_TRUE(inside.contains(QRect(part->mapTo(surface, QPoint(0, 0)), part->size())))
                << part->objectName().toStdString() << " lies outside the text box";
        // At the least size the row is too narrow for every word.
        EXPECT_EQ(composer->councilButton()->text().isEmpty(), !roomy());
        if (composer->councilButton()->text().isEmpty()) {
            EXPECT_EQ(composer->councilButton()->toolTip(), QStringLiteral("Agent Council"));
        }
    }

    // With the work pane open the thread narrows as the pane widens or the
    // window does: a tool that showed its words where the thread was wider
    // gives them up rather than hold the thread at its old width.
    for (const TaskWorkTab tab : {TaskWorkTab::details, TaskWorkTab::preview, TaskWorkTab::details}) {
        if (taskScreen()->settings().showsInspector && taskScreen()->settings().tab == tab)
            continue;
        taskScreen()->shortcut(tab);
        QApplication::processEvents();
        expectPaneInside(std::string(task::textOf(tab)));
        settle();
    }
    taskScreen()->shortcut(TaskWorkTab::preview);
    settle();
    for (int width = window->width(); width >= window->minimumWidth() && !HasFailure(); width -= 8) {
        window->resize(width, window->height());
        QApplication::processEvents();
        expectPaneInside("preview");
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowGeometry, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Default" : "Minimum"; });

// A title longer than the header has room for, beside the run's status (a
// label, or a button while the agent asks): the tabs' words, the link and
// the search make room for it first, before the title ends in "…"; "Board"
// gives up its word only once the pane's button and the tabs have gone into
// the menu too. In the task list the title takes two lines and the run's
// status the line below.
TEST_P(WindowGeometry, TheTaskTitleAndBoardHaveTheirRoomFirst)
{
    const QString title = QStringLiteral("Keyboard only travel through approvals");
    live.fake->snapshot.tasks.front().title = title.toStdString();
    ++live.fake->snapshot.revision;
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return live.model->store().workspace()->tasks.front().title == title.toStdString(); }));
    live.model->select(live.model->store().workspace()->tasks.front());
    ASSERT_TRUE(waitUntil([&] { return taskScreen() != nullptr; }));
    answerAgentOptions();
    for (const bool asks : {false, true}) {
        if (asks)
            askForApproval();
        for (const bool paneOpen : {false, true}) {
            SCOPED_TRACE(std::string(asks ? "asking, " : "in review, ")
                         + (paneOpen ? "with the work pane" : "without the work pane"));
            if (taskScreen()->settings().showsInspector != paneOpen)
                taskScreen()->shortcut(TaskWorkTab::details);
            ASSERT_TRUE(waitUntil([&] { return taskScreen()->workPane()->isVisible() == paneOpen; }));
            for (int pass = 0; pass < 10; ++pass)
                QApplication::processEvents();
            expectTitleRoom();
            expectListRow(title);
        }
        expectInPlace(std::string("task-title-") + (asks ? "asking" : "review"));
    }
}
