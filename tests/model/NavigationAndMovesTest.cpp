#include "service/records/WorkspaceSearchResults.h"
#include "tests/model/ModelHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;

class Navigation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.snapshot = workspace({task("t1", "A"), task("t2", "B", WorkStatus::working, 1)});
        h.snapshot.selectedBoard = "A";
        h.handlers["set_preferences"] = [](const json::Value &) { return data(nullptr); };
        h.start();
        h.runRefresh();
    }

    const WorkItem &taskNamed(const std::string &id)
    {
        for (const WorkItem &t : h.store().tasks()) {
            if (t.id == id)
                return t;
        }
        throw std::out_of_range(id);
    }

    ModelHarness h;
};

TEST_F(Navigation, AnnouncesOnlyRealChanges)
{
    QSignalSpy search(&h.window(), &WindowState::searchChanged);
    QSignalSpy notice(&h.window(), &WindowState::noticeChanged);
    QSignalSpy created(&h.window(), &WindowState::createdTaskChanged);
    QSignalSpy snapshot(&h.store(), &WorkspaceStore::workspaceChanged);
    h.window().setSearch("bug");
    h.window().setSearch("bug");
    const Notice same = Notice::make("Quillmere", "Once");
    h.window().setNotice(same);
    h.window().setNotice(same);
    h.window().setCreatedTask(taskNamed("t1"));
    h.window().setCreatedTask(taskNamed("t1"));
    h.store().scheduleRefresh();
    h.runRefresh(); // the same snapshot again
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(notice.count(), 2);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(snapshot.count(), 0) << "an equal snapshot is no change";
    EXPECT_NE(Notice::make("a", "b").id, Notice::make("a", "b").id);
}

TEST_F(Navigation, StoresTheChosenProjectOnlyWhenItChanges)
{
    h.window().setSearch("x");
    h.model().select(taskNamed("t1"));
    h.model().navigate(WorkspacePage::board("A"));
    EXPECT_FALSE(h.window().selection());
    EXPECT_EQ(h.window().search(), "");
    h.model().navigate(WorkspacePage::board("B"));
    ASSERT_TRUE(waitUntil([&] { return h.requests("set_preferences").size() == 1; }));
    EXPECT_EQ(h.lastRequest("set_preferences").at("input").at("selectedBoard"), "B");
    EXPECT_EQ(h.lastRequest("set_preferences").at("input").at("expectedRevision"), 4);
    EXPECT_EQ(h.store().projectName("B"), "Project");
    EXPECT_EQ(h.store().projectName("nope"), "Project");
}

TEST_F(Navigation, UnsavedEditsKeepTheUserOnTheTask)
{
    h.model().select(taskNamed("t1"));
    h.window().setDraftDirty(true);
    h.model().navigate(WorkspacePage::all());
    h.model().newTask(WorkStatus::todo);
    h.model().select(taskNamed("t2"));
    h.model().trash(taskNamed("t1"));
    h.model().move(taskNamed("t1"), WorkStatus::done);
    EXPECT_FALSE(h.model().drop("t1", WorkStatus::done, std::nullopt, true));
    EXPECT_EQ(h.window().page(), WorkspacePage::dashboard());
    EXPECT_FALSE(h.window().sheet());
    EXPECT_EQ(h.window().selection(), "t1");
    EXPECT_EQ(h.window().banner(), "Save or discard your task changes before leaving.");
    h.model().select(taskNamed("t1"));
    EXPECT_FALSE(h.window().banner());
    h.settle();
    EXPECT_EQ(h.requests().size(), 1u) << "only the first snapshot went out";
}

TEST_F(Navigation, OpensLinksAndSearchHits)
{
    h.snapshot.tasks[1].archivedAt = "2025-04-01T00:00:00Z";
    h.store().scheduleRefresh();
    h.runRefresh();
    h.model().openTaskLink({.taskId = "T2", .suggestedPrompt = "Go", .messageId = {}});
    EXPECT_EQ(h.window().page(), WorkspacePage::archive()) << "link ids match whatever their case";
    EXPECT_EQ(h.window().selection(), "t2");
    EXPECT_FALSE(h.window().linkedPrompt());
    h.model().openTaskLink({.taskId = "missing", .suggestedPrompt = {}, .messageId = {}});
    EXPECT_EQ(h.window().notice()->message, "This task is not in the open workspace.");

    WorkspaceSearchHit hit{.id = "h1",
                           .kind = "task",
                           .taskId = "t1",
                           .taskKey = "",
                           .taskTitle = "",
                           .project = "",
                           .archivedAt = {},
                           .title = "Notes",
                           .excerpt = "",
                           .savedAt = {}};
    h.window().setWorkspaceSearchQuery("  plan \n");
    h.model().openWorkspaceSearchHit(hit);
    const auto *source = std::get_if<WorkspaceSheet::ConversationSource>(&h.window().sheet()->value);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->kind, "notes");
    EXPECT_EQ(source->highlight, "plan");
    EXPECT_EQ(h.window().page(), WorkspacePage::board("A"));
    hit.kind = "";
    h.model().openWorkspaceSearchHit(hit);
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(Navigation, OpensTheCreatedTaskAndTheNewTaskSheet)
{
    h.window().setCreatedTask(taskNamed("t2"));
    h.model().openCreatedTask("t2");
    ASSERT_TRUE(waitUntil([&] { return h.window().selection() == "t2"; }));
    EXPECT_EQ(h.window().page(), WorkspacePage::board("B"));
    EXPECT_FALSE(h.window().createdTask());

    h.window().setCreatedTask(taskNamed("t1"));
    h.snapshot.tasks[0].deleted = true;
    h.model().openCreatedTask("t1");
    ASSERT_TRUE(waitUntil([&] { return h.window().banner().has_value(); }));
    EXPECT_EQ(h.window().banner(), "This task is no longer available.");
    EXPECT_FALSE(h.window().createdTask());

    h.model().newTask(WorkStatus::todo);
    ASSERT_TRUE(h.window().sheet());
    const auto *sheet = std::get_if<WorkspaceSheet::Task>(&h.window().sheet()->value);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->status, WorkStatus::todo);
    h.window().setSheet(std::nullopt);
    h.snapshot.agentConnectionReady = std::nullopt;
    h.store().scheduleRefresh();
    h.runRefresh();
    h.model().newTask(WorkStatus::sent);
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(Navigation, ViewOptionsPersistPerPage)
{
    h.model().navigate(WorkspacePage::board("A"));
    h.model().setPriority(std::nullopt);
    EXPECT_EQ(h.settings().value("BoardOptions").toByteArray(), R"({"project.A":{"sort":"manual"}})");
    h.model().navigate(WorkspacePage::all());
    h.model().setSort(BoardSort::newest);
    h.model().setDoneOrder(pairwell::DoneOrder::manual);
    EXPECT_EQ(h.model().sort(), BoardSort::newest);
    h.model().navigate(WorkspacePage::recent());
    EXPECT_EQ(h.model().sort(), BoardSort::manual);
    EXPECT_EQ(h.model().doneOrder(), pairwell::DoneOrder::recent);

    const auto again = h.secondModel();
    EXPECT_EQ(again->viewOptions().options(), h.model().viewOptions().options());
    h.settings().setValue("BoardOptions", QByteArray(R"({"all":{"sort":"manual","priority":"Highest"}})"));
    EXPECT_TRUE(h.secondModel()->viewOptions().options().empty());
}

TEST_F(Navigation, ASortedReorderSwitchesThePageToManualOrder)
{
    h.handlers["reorder_tasks"] = [](const json::Value &) { return data(nullptr); };
    h.snapshot.tasks.push_back(task("t3", "B", WorkStatus::working, 2, Priority::urgent));
    h.store().scheduleRefresh();
    h.runRefresh();
    h.model().navigate(WorkspacePage::board("B"));
    h.model().setSort(BoardSort::high);
    ASSERT_TRUE(h.model().drop("t2", WorkStatus::working, "t3", true));
    ASSERT_TRUE(waitUntil([&] { return h.window().banner() == "Manual order saved"; }));
    EXPECT_EQ(h.lastRequest("reorder_tasks").at("input").at("taskIds"), json::Value({"t2", "t3"}));
    EXPECT_EQ(h.model().sort(), BoardSort::manual);
    EXPECT_EQ(h.settings().value("BoardOptions").toByteArray(), R"({"project.B":{"sort":"manual"}})");
}

TEST_F(Navigation, AgentSetupRefusalsAreStagedOrShown)
{
    h.handlers["move_task"] = [](const json::Value &) {
        return failure("AGENT_NOT_INSTALLED", "Install Codex to send this task.");
    };
    h.model().move(taskNamed("t1"), WorkStatus::working);
    ASSERT_TRUE(waitUntil([&] { return h.window().pendingSend().has_value(); }));
    const ops::Mutate staged = ops::sendStaged(h.window().pendingSend()->send);
    EXPECT_EQ(staged.name, "move_task");
    EXPECT_EQ(staged.input.at("requestKey"), keyOf(h.lastRequest("move_task")));
    EXPECT_EQ(h.window().sheet()->id(), "send");
    EXPECT_FALSE(h.window().notice());

    // With no agent connection nothing can be staged: the refusal must not
    // vanish, so the service's message is shown.
    h.window().setPendingSend(std::nullopt);
    h.window().setSheet(std::nullopt);
    h.snapshot.agentConnectionReady = false;
    h.store().scheduleRefresh();
    h.runRefresh();
    h.model().move(taskNamed("t1"), WorkStatus::working);
    ASSERT_TRUE(waitUntil([&] { return h.window().notice().has_value(); }));
    EXPECT_EQ(h.window().notice()->message, "Install Codex to send this task.");
    EXPECT_FALSE(h.window().pendingSend());
    h.window().setNotice(std::nullopt);
    h.model().move(taskNamed("t1"), WorkStatus::sent);
    ASSERT_TRUE(waitUntil([&] { return h.window().notice().has_value(); }));
    EXPECT_EQ(h.window().notice()->message, "Connect MCP in Settings on your computer to use agents.");

    h.handlers["reorder_all_tasks"] = [](const json::Value &) {
        return failure("AGENT_SETUP_REQUIRED", "Set up an agent first.");
    };
    h.window().setNotice(std::nullopt);
    h.model().navigate(WorkspacePage::all());
    ASSERT_TRUE(h.model().drop("t1", WorkStatus::working, std::nullopt, true));
    ASSERT_TRUE(waitUntil([&] { return h.window().notice().has_value(); }));
    EXPECT_EQ(h.window().notice()->message, "Set up an agent first.");
}

TEST_F(Navigation, MovesIntoTheAgentColumnAreStagedAndOthersCount)
{
    h.handlers["move_task"] = [](const json::Value &) { return data(nullptr); };
    h.model().navigate(WorkspacePage::board("A"));
    h.model().move(taskNamed("t1"), WorkStatus::sent, std::nullopt, "t9", false);
    ASSERT_TRUE(waitUntil([&] { return h.window().pendingSend().has_value(); }));
    EXPECT_EQ(ops::sendStaged(h.window().pendingSend()->send).input.at("afterId"), "t9");
    EXPECT_TRUE(h.requests("move_task").empty());

    h.model().move(taskNamed("t1"), WorkStatus::done, "B");
    h.window().setPendingSend(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return h.window().page() == WorkspacePage::board("B"); }));
    EXPECT_EQ(h.lastRequest("move_task").at("input").at("boardId"), "B");
    EXPECT_EQ(h.model().reviewMilestone().activityCount(), 1);
    EXPECT_EQ(h.settings().value("Quillmere.reviewActivityCount").toInt(), 1);
}

} // namespace
} // namespace quillmere
