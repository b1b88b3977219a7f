// The agent activity panel in the real window: the fake agent waits for an
// approval through the real service, and the dashboard snoozes and wakes
// that request.

#include "service/ops/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/dashboard/DashboardAgentActivity.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::dashboard::ActivityRow;
using quillmere::dashboard::DashboardAgentActivity;
using quillmere::dashboard::Phase;
namespace rules = quillmere::conversation::rules;
using quillmere::theme::FakeSystemAppearance;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using quillmere::workspace::test::claudeOpening;
using quillmere::workspace::test::say;
using quillmere::workspace::test::then;

TEST(DashboardAgentWindow, ARequestIsSnoozedAndWokenFromTheDashboard)
{
    useAppStyle();
    FakeAgent fake;
    QTemporaryDir folder;
    const nlohmann::json ask = {{"type", "control_request"},
                                {"request_id", "req-1"},
                                {"request",
                                 {{"subtype", "can_use_tool"},
                                  {"tool_name", "Bash"},
                                  {"title", "Run the tests"},
                                  {"description", "npm test"},
                                  {"input", {{"command", "npm test"}}}}}};
    fake.script(then(claudeOpening(), {say(ask), {{"waitEof", true}}}), "claude");
    auto live = liveWorkspaceWith(fake.environment());
    live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                           {"workingFolder", folder.path().toStdString()},
                                                           {"permissionMode", "manual"}});
    ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(
        live->model.get())));
    ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()); }));
    const WorkItem task = live->createTask("Run the test suite");
    FakeSystemAppearance appearance;
    auto window = std::make_unique<MainWindow>(*live->model, &appearance);
    ASSERT_TRUE(showMainWindow(*window));

    // The agent starts from the task's conversation and asks for approval.
    live->model->select(task);
    const auto thread = [&]() -> TaskConversationView * {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen->thread() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return thread() && thread()->composer()->textField()->isEnabled(); }));
    ComposerTextField *field = thread()->composer()->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Run the tests, please"));
    ASSERT_TRUE(waitUntil([&] { return thread()->composer()->sendButton()->isEnabled(); }));
    QTest::mouseClick(thread()->composer()->sendButton(), Qt::LeftButton);
    const auto hasApproval = [&] {
        for (const AgentRun &run : live->model->store().workspace()->agentRuns)
            if (run.taskId == task.id && run.approval)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(hasApproval, quillmere::test::kProcessAnswerMs));

    live->model->navigate(WorkspacePage::dashboard());
    DashboardAgentActivity *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = window->findChild<DashboardAgentActivity *>();
        return panel && panel->isVisible() && !panel->rows().empty();
    }));
    EXPECT_EQ(panel->content().phase, Phase::needsYou);
    auto *page = window->findChild<quillmere::dashboard::DashboardView *>();
    ASSERT_TRUE(waitUntil([&] { return page->column()->width() <= page->scrollView()->viewport()->width(); }));
    ActivityRow *row = panel->rows().front();
    EXPECT_TRUE(row->hasAccentBar());
    QTest::mouseClick(row->actionsButton(), Qt::LeftButton);
    ASSERT_NE(row->popover(), nullptr);
    QPushButton *snooze = nullptr;
    for (QPushButton *button : row->popover()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Snooze for 1 hour"))
            snooze = button;
    ASSERT_NE(snooze, nullptr);
    QTest::mouseClick(snooze, Qt::LeftButton);

    const auto preference = [&]() -> std::optional<AgentAttentionPreference> {
        const auto &attention = live->model->store().workspace()->agentAttention;
        if (!attention || !attention->contains(task.id))
            return std::nullopt;
        return attention->at(task.id);
    };
    ASSERT_TRUE(waitUntil([&] { return preference() && preference()->snoozeUntil; }));
    EXPECT_TRUE(preference()->snoozedApprovalId.has_value());
    ASSERT_TRUE(waitUntil([&] { return !panel->snoozedButton()->isHidden(); }));
    EXPECT_EQ(panel->snoozedButton()->text(), QStringLiteral("Snoozed 1"));
    EXPECT_TRUE(panel->rows().empty());

    QTest::mouseClick(panel->snoozedButton(), Qt::LeftButton);
    ASSERT_EQ(panel->snoozedRows().size(), 1u);
    keepScreenshot(window.get(), QStringLiteral("dashboard-agent-activity-snoozed.png"));
    ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> {
        json::Value values{{"theme", std::string(json::textOf(pairwell::QuillmereTheme::graphite))}};
        co_await m->store().preferences(std::move(values));
    }(live->model.get())));
    ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(window.get()).isDark(); }));
    keepScreenshot(window.get(), QStringLiteral("dashboard-agent-activity-snoozed-graphite.png"));
    QTest::mouseClick(panel->snoozedRows().front()->wakeButton(), Qt::LeftButton);
    // An entry with nothing left may go altogether.
    ASSERT_TRUE(waitUntil([&] { return !preference() || !preference()->snoozeUntil; }));
    ASSERT_TRUE(waitUntil([&] { return panel->rows().size() == 1; }));
    EXPECT_TRUE(panel->snoozedButton()->isHidden());
    window.reset();
}
