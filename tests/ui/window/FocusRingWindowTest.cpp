// Keyboard focus in the real main window, at its minimum size and in every
// theme: walking each sheet, the welcome and an agent's approval by Tab, the
// control that has the focus always draws the theme's ring, so Space
// presses what the user sees.
#include "service/ops/Operations.h"
#include "tests/ui/window/FocusRing.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/theme/Palette.h"
#include "ui/window/SheetHost.h"
#include "ui/window/WorkspaceOnboarding.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QPushButton>

#include <algorithm>
#include <map>

using pairwell::QuillmereTheme;
using quillmere::window::MainWindow;
using quillmere::window::WorkspaceOnboarding;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A task whose agent waits for an approval, and one to send.
Workspace askingWorkspace()
{
    WorkItem asking = test::task("ask", "Run the tests");
    asking.status = WorkStatus::working;
    Workspace snapshot = workspace({asking, test::task("todo", "Write the release notes")});
    AgentRun &run = assignRun(snapshot, agentRun("r1", "ask", "needs-input"));
    run.threadId = "thread-1";
    run.approval = AgentRun::Approval{.id = "a1",
                                      .title = "Allow Bash?",
                                      .details = "npm test",
                                      .canApprove = true,
                                      .questions = std::nullopt,
                                      .requestDigest = std::nullopt,
                                      .canReviewRemotely = std::nullopt};
    snapshot.agentConnectionReady = true;
    return snapshot;
}

// How many pixels of what `before` drew on its background (the commonest
// colour) look different in `after`.
int inkUnder(const QImage &before, const QImage &after)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            ++counts[before.pixel(x, y)];
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QColor ink = before.pixelColor(x, y);
            changed += distance(ink, background) >= 60 && distance(ink, after.pixelColor(x, y)) >= 60;
        }
    return changed;
}

class FocusRings : public MainWindowFixture<FakeWorkspace, ::testing::TestWithParam<QuillmereTheme>>
{
protected:
    FocusRings() : MainWindowFixture(askingWorkspace()) {}
    void SetUp() override
    {
        live.fake->snapshot.theme = GetParam();
        live.model->store().scheduleRefresh();
        ASSERT_TRUE(openWindow());
        ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(window->view()).theme == GetParam(); }));
    }

    QWidget *sheet() const { return window->view()->sheetHost()->content(); }
};

} // namespace

TEST_P(FocusRings, EverySheetShowsWhichControlHasTheKeyboard)
{
    const struct
    {
        const char *name;
        std::function<void(WorkspaceModel &)> open;
        std::vector<std::string> controls; // some of those Tab must reach
    } sheets[] = {
        {"new task", [](WorkspaceModel &m) { m.newTask(WorkStatus::todo); }, {"taskDescription", "Cancel"}},
        {"send to agent",
         [](WorkspaceModel &m) {
             m.stage(ops::stagedMove(test::task("todo", "Write the release notes"), WorkStatus::sent),
                     "Write the release notes");
         },
         {"agentDispatchComment", "Cancel"}},
        {"review invitation",
         [](WorkspaceModel &m) { m.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::review)); },
         {"Done", "Buy me a coffee", "More Free Apps by Zembrosia"}},
        {"new project",
         [](WorkspaceModel &m) {
             m.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Project{.board = std::nullopt}});
         },
         {"projectName", "Cancel"}},
        {"find",
         [](WorkspaceModel &m) { m.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::workspaceSearch)); },
         {"workspaceSearchField", "Close"}},
        {"settings",
         [](WorkspaceModel &m) { m.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings)); },
         {"replayOnboarding"}},
        {"agent connection",
         [](WorkspaceModel &m) {
             m.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionIntroduction));
         },
         {"introductionNotNow", "introductionSetUp"}},
        {"project icon",
         [](WorkspaceModel &m) {
             m.window().setSheet(
                 WorkspaceSheet{.value = WorkspaceSheet::Icon{.board = m.store().workspace()->boards.front()}});
         },
         {"iconTile", "Cancel"}},
        {"ask my agent",
         [](WorkspaceModel &m) { m.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat)); },
         {"agentChatField"}},
    };
    for (const auto &s : sheets) {
        SCOPED_TRACE(s.name);
        s.open(*live.model);
        ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible() && QApplication::focusWidget(); }));
        // A sheet that puts the focus on its field on the next turn has done so.
        QApplication::processEvents();
        const FocusWalk walk = walkByTab(sheet(), 200); // the icon sheet has a tile per icon
        EXPECT_EQ(walk.withoutRing, std::vector<std::string>{});
        for (const std::string &control : s.controls)
            EXPECT_TRUE(reached(walk, control)) << control;
        live.model->window().setSheet(std::nullopt);
        live.model->window().setPendingSend(std::nullopt);
        QApplication::processEvents();
    }
}

// The send sheet gives Return nothing to do: on whichever control the ring
// is, even "Send to agent" ready to go, Return sends nothing and the sheet
// stays; Space presses the button the ring is on.
TEST_P(FocusRings, TheSendSheetSendsNothingOnReturn)
{
    live.model->stage(ops::stagedMove(test::task("todo", "Write the release notes"), WorkStatus::sent),
                      "Write the release notes");
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible() && live.fake->count("native_agent_options"); }));
    for (const auto &request : live.fake->held)
        if (request["name"] == "native_agent_options")
            live.fake->reply(request, {{"defaultAgent", "codex"},
                                       {"availableAgents", {"codex"}},
                                       {"agentModels", json::Value::array()},
                                       {"needsSetup", false},
                                       {"workingFolder", "/home/me/Agent Work"}});
    auto *send = sheet()->findChild<QPushButton *>(QStringLiteral("sendToAgent"));
    ASSERT_TRUE(send);
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));

    send->setFocus(Qt::TabFocusReason);
    const FocusWalk walk = walkByTab(sheet());
    EXPECT_EQ(walk.withoutRing, std::vector<std::string>{});
    std::vector<QWidget *> reachable;
    for (QWidget *w = send;;) {
        reachable.push_back(w);
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (!w || !sheet()->isAncestorOf(w) || w == send)
            break;
    }
    for (QWidget *control : reachable) {
        SCOPED_TRACE(nameOf(control));
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(live.fake->count("get_task") + live.fake->count("move_task"), 0u) << "Return sent the task";
        ASSERT_TRUE(live.model->window().pendingSend());
        ASSERT_TRUE(live.model->window().sheet()) << "Return closed the sheet";
    }
    send->setFocus(Qt::TabFocusReason);
    QTest::keyClick(send, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return live.fake->count("get_task") == 1; })) << "Space pressed Send to agent";
}

TEST_P(FocusRings, TheWelcomeShowsWhichButtonHasTheKeyboard)
{
    live.model->window().setOnboardingActive(true);
    auto *welcome = window->findChild<WorkspaceOnboarding *>();
    ASSERT_TRUE(waitUntil([&] { return welcome && welcome->isVisible(); }));
    // Its first button, as Tab reaches it from the welcome itself.
    welcome->setFocus(Qt::TabFocusReason);
    QTest::keyClick(welcome, Qt::Key_Tab);
    const FocusWalk walk = walkByTab(welcome);
    EXPECT_EQ(walk.withoutRing, std::vector<std::string>{});
    EXPECT_TRUE(reached(walk, "Skip"));
    EXPECT_TRUE(reached(walk, "Continue"));
}

// Nothing of the window lies over the welcome's buttons: a click on "Skip"
// reaches it and ends the welcome.
TEST_P(FocusRings, TheWelcomesSkipTakesAClick)
{
    live.model->window().setOnboardingActive(true);
    // As the application hides it for the welcome.
    window->toolbar()->hide();
    auto *welcome = window->findChild<WorkspaceOnboarding *>();
    ASSERT_TRUE(waitUntil([&] { return welcome && welcome->isVisible(); }));
    QApplication::processEvents();
    auto *skip = welcome->findChild<QPushButton *>(QStringLiteral("welcomeSkip"));
    ASSERT_TRUE(skip);
    const QPoint centre = skip->mapTo(window.get(), skip->rect().center());
    QWidget *under = window->childAt(centre);
    ASSERT_TRUE(under);
    EXPECT_TRUE(under == skip || skip->isAncestorOf(under))
        << under->metaObject()->className() << " " << under->objectName().toStdString() << " lies over Skip";
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), centre));
    EXPECT_TRUE(waitUntil([&] { return !live.model->window().onboardingActive(); }));
}

TEST_P(FocusRings, AnApprovalShowsWhichAnswerHasTheKeyboard)
{
    live.model->select(live.model->store().workspace()->tasks.front());
    QApplication::processEvents();
    live.answerThreadReads();
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = window->findChild<QWidget *>(QStringLiteral("agentApprovalCard"));
        return card && card->isVisible();
    }));
    QWidget *first = card->nextInFocusChain();
    while (first != card && !(first->focusPolicy() & Qt::TabFocus))
        first = first->nextInFocusChain();
    ASSERT_TRUE(card->isAncestorOf(first));
    first->setFocus(Qt::TabFocusReason);
    const FocusWalk walk = walkByTab(card);
    EXPECT_EQ(walk.withoutRing, std::vector<std::string>{});
    EXPECT_EQ(walk.reached.size(), 3u);
    EXPECT_TRUE(reached(walk, "Request details"));
    EXPECT_TRUE(reached(walk, "Deny"));
    EXPECT_TRUE(reached(walk, "Allow once"));

    // The ring runs round "Request details", clear of its title, which
    // shows whole.
    QAbstractButton *details = nullptr;
    for (auto *button : card->findChildren<QAbstractButton *>())
        if (button->text() == QStringLiteral("Request details"))
            details = button;
    ASSERT_TRUE(details);
    EXPECT_GE(details->width(), details->sizeHint().width());
    details->setFocus(Qt::TabFocusReason);
    const QImage focused = details->grab().toImage();
    details->clearFocus();
    const QImage unfocused = details->grab().toImage();
    EXPECT_EQ(inkUnder(unfocused, focused), 0) << "the ring crosses the chevron or the title";
}

// The task composer's field rings as its pickers and buttons do, in every
// theme, and Tab from it reaches them, each with its ring.
TEST_P(FocusRings, TheTaskComposerShowsWhichControlHasTheKeyboard)
{
    live.fake->snapshot.agentRuns.front().approval.reset();
    live.fake->snapshot.agentRuns.front().state = "review";
    ++live.fake->snapshot.revision;
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !live.model->store().workspace()->agentRuns.front().approval; }));
    ASSERT_TRUE(openFirstTask());
    conversation::ConversationComposer *composer = taskScreen()->thread()->composer();
    composer->textField()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const FocusWalk walk = walkByTab(composer);
    EXPECT_EQ(walk.withoutRing, std::vector<std::string>{});
    EXPECT_TRUE(reached(walk, "taskConversationComposer"));
    EXPECT_TRUE(reached(walk, "taskOpenInEditor") || reached(walk, "taskMarkDone")) << "Tab goes on to the footer";
}

INSTANTIATE_TEST_SUITE_P(Themes, FocusRings,
                         ::testing::Values(QuillmereTheme::paper, QuillmereTheme::graphite, QuillmereTheme::light),
                         [](const auto &info) {
                             return info.param == QuillmereTheme::paper      ? "Paper"
                                    : info.param == QuillmereTheme::graphite ? "Graphite"
                                                                             : "Light";
                         });
