#include "tests/model/ModelHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmere {
namespace {

using namespace test;

class WritePaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
        ASSERT_TRUE(h.store().workspace());
    }

    ModelHarness h;
};

TEST_F(WritePaths, WriteKeepsAGivenKeyAndAddsAFreshOneOtherwise)
{
    const struct
    {
        const char *why;
        json::Value input;
        std::string expectedKey; // empty: a new "mac:" key
    } cases[] = {
        {"no key", {{"id", "t1"}}, ""},
        {"empty input", json::Value::object(), ""},
        {"phone key", {{"id", "t1"}, {"requestKey", "phone:ABC"}}, "phone:ABC"},
        {"composer key", {{"requestKey", "mac:composer:1"}}, "mac:composer:1"},
    };
    h.handlers["rename_board"] = [](const json::Value &) { return data(nullptr); };
    std::set<std::string> fresh;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_FALSE(run(h.store().write<EmptyResponse>(operation::renameBoard, c.input)));
        const std::string key = keyOf(h.lastRequest("rename_board"));
        if (c.expectedKey.empty()) {
            EXPECT_EQ(key.rfind("mac:", 0), 0u);
            EXPECT_EQ(key.size(), 40u);
            EXPECT_EQ(QString::fromStdString(key.substr(4)).toUpper().toStdString(), key.substr(4));
            fresh.insert(key);
        } else {
            EXPECT_EQ(key, c.expectedKey);
        }
    }
    EXPECT_EQ(fresh.size(), 2u) << "two writes without keys got the same one";
    // Every successful write awaited its own refresh.
    EXPECT_EQ(h.requests("snapshot").size(), 1u + std::size(cases));
}

TEST_F(WritePaths, NewTasksGoOutAsCreateOrCapture)
{
    h.handlers["create_task"] = h.handlers["capture_task"] = [](const json::Value &) {
        WorkItem created = task("new");
        return data({{"task", encode(created)}});
    };
    ops::NewTask task;
    task.boardId = "b1";
    task.title = "T";
    ASSERT_FALSE(run(h.store().saveNewTask(ops::createTask(task))));
    ASSERT_FALSE(run(h.store().saveNewTask(ops::captureTask(task, ""))));
    ASSERT_FALSE(run(h.store().mutate(operation::createTask, {{"title", "M"}})));

    const auto created = h.requests("create_task");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_FALSE(created[0].at("input").contains("newProjectName"));
    EXPECT_EQ(h.lastRequest("capture_task").at("input").at("newProjectName"), "");
    EXPECT_NE(keyOf(created[0]), keyOf(created[1]));
    // A new task waits for the coalesced refresh instead of its own.
    EXPECT_EQ(h.requests("snapshot").size(), 1u);
    EXPECT_TRUE(h.store().refreshPending());
    ASSERT_TRUE(h.window().createdTask());
    EXPECT_EQ(h.window().createdTask()->id, "new");
    EXPECT_EQ(h.model().reviewMilestone().activityCount(), 3);
}

TEST_F(WritePaths, AbsentAndNullValuesStayApart)
{
    h.handlers["set_board_icon"] =
        h.handlers["update_task"] = [](const json::Value &) { return data(json::Value::object()); };
    h.handlers["preview_destructive_action"] = [](const json::Value &) {
        return data({{"token", "tok"}, {"action", "empty_trash"}, {"summary", json::Value::object()}});
    };
    ASSERT_FALSE(run(h.model().send(ops::setBoardIcon("A", 3, std::nullopt))));
    EXPECT_TRUE(h.lastRequest("set_board_icon").at("input").at("icon").is_null());

    ops::TaskChanges changes;
    changes.dueDate = std::optional<std::string>();
    changes.title = "New title";
    ASSERT_FALSE(run(h.model().send(ops::updateTaskQuietly("t1", 2, changes))));
    const json::Value update = h.lastRequest("update_task").at("input");
    EXPECT_TRUE(update.at("dueDate").is_null());
    EXPECT_FALSE(update.contains("notes"));
    EXPECT_FALSE(update.contains("priority"));

    ASSERT_FALSE(run(h.model().preview("empty_trash")));
    EXPECT_EQ(h.lastRequest("preview_destructive_action").at("input"), json::Value({{"action", "empty_trash"}}));
    ASSERT_FALSE(run(h.model().preview("purge_tasks", std::nullopt, std::vector<std::string>{})));
    EXPECT_EQ(h.lastRequest("preview_destructive_action").at("input").at("taskIds"), json::Value::array());
    ASSERT_TRUE(h.window().sheet());
    EXPECT_EQ(h.window().sheet()->id(), "preview");
    // Previews are calls: no key, no refresh.
    EXPECT_EQ(keyOf(h.lastRequest("preview_destructive_action")), "<none>");
}

TEST_F(WritePaths, PreferencesUseTheSnapshotRevision)
{
    h.handlers["set_preferences"] = [](const json::Value &) { return data(nullptr); };
    ASSERT_FALSE(run(h.store().preferences({{"theme", "graphite"}, {"expectedRevision", 99}})));
    EXPECT_EQ(h.lastRequest("set_preferences").at("input").at("expectedRevision"), 4);
}

TEST_F(WritePaths, ARefreshFailingAfterASuccessfulWriteKeepsTheWrite)
{
    WorkItem trashed = task("t1");
    trashed.deleted = true;
    trashed.revision = 2;
    h.handlers["trash_task"] = [&](const json::Value &) { return data({{"task", encode(trashed)}}); };
    h.handlers["snapshot"] = [](const json::Value &) { return failure("SERVICE_ERROR", "Snapshot failed."); };

    h.model().trash(h.store().tasks().front());
    ASSERT_TRUE(waitUntil([&] { return h.window().undoTrash().has_value(); }));
    EXPECT_EQ(*h.window().undoTrash(), trashed);
    EXPECT_EQ(h.window().banner(), "Task moved to Trash");
    EXPECT_FALSE(h.window().notice());
    // The coalesced refresh tries again and then shows the change.
    h.handlers.erase("snapshot");
    h.snapshot.tasks = {trashed};
    h.runRefresh();
    EXPECT_TRUE(h.store().workspace()->tasks.front().deleted);

    h.handlers["restore_task"] = [](const json::Value &) { return data(nullptr); };
    h.model().restore(*h.window().undoTrash());
    ASSERT_TRUE(waitUntil([&] { return !h.window().undoTrash(); }));
    EXPECT_EQ(h.lastRequest("restore_task").at("input").at("expectedRevision"), 2);
    EXPECT_EQ(h.window().banner(), "Task restored");
}

TEST_F(WritePaths, PerformShowsTheLastErrorAsANotice)
{
    h.handlers["rename_board"] = [](const json::Value &) { return failure("CONFLICT", "The project changed."); };
    int notices = 0;
    QObject::connect(&h.window(), &WindowState::noticeChanged, [&] { ++notices; });
    for (int i = 0; i < 2; ++i)
        h.model().perform([&]() -> QCoro::Task<> { co_await h.model().send(ops::renameBoard("A", 1, "X")); });
    ASSERT_TRUE(waitUntil([&] { return notices == 2; }));
    EXPECT_EQ(h.window().notice()->title, "Quillmere");
    EXPECT_EQ(h.window().notice()->message, "The project changed.");
    // A failed write refreshes nothing.
    EXPECT_EQ(h.requests("snapshot").size(), 1u);
}

TEST_F(WritePaths, NoticesShowOnlyTextWrittenForTheUser)
{
    const struct
    {
        const char *why;
        std::function<void()> fail;
        std::string shown;
    } cases[] = {
        {"a service failure", [] { throw ServiceFailure("CONFLICT", "The project changed."); }, "The project changed."},
        {"a library's exception", [] { throw std::out_of_range("map::at at 0x7ffd"); },
         "Something went wrong. Try again."},
        {"not an exception at all", [] { throw 42; }, "Something went wrong. Try again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        h.window().setNotice(std::nullopt);
        const auto fail = c.fail;
        h.model().perform([fail]() -> QCoro::Task<> {
            fail();
            co_return;
        });
        ASSERT_TRUE(waitUntil([&] { return h.window().notice().has_value(); }));
        EXPECT_EQ(h.window().notice()->message, c.shown);
        EXPECT_NE(h.window().notice()->message, ServiceFailure::kDisconnectedMessage);
    }
}

TEST_F(WritePaths, AnInputThatIsNotAnObjectIsRefusedNotSentEmpty)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef QT_NO_DEBUG
    EXPECT_TRUE(run(h.store().write<EmptyResponse>(operation::renameBoard, json::Value::array())));
    EXPECT_TRUE(h.requests("rename_board").empty());
#else
    EXPECT_DEATH(run(h.store().write<EmptyResponse>(operation::renameBoard, json::Value::array())),
                 "input must be a JSON object");
#endif
}

TEST_F(WritePaths, FinishSendRefreshesTheRevisionAndKeepsItsKey)
{
    WorkItem current = task("t1");
    current.revision = 8;
    h.handlers["get_task"] = [&](const json::Value &) { return data({{"task", encode(current)}}); };
    bool refuse = true;
    h.handlers["move_task"] = [&](const json::Value &) {
        return refuse ? failure("SERVICE_ERROR", "Try again.") : data(nullptr);
    };
    ops::StagedSend staged = ops::stagedMove(task("t1"), WorkStatus::sent);
    staged.agent = pairwell::PhoneAgent::codex;
    h.model().stage(staged, "Task");
    ASSERT_TRUE(h.window().pendingSend());
    EXPECT_EQ(h.window().sheet()->id(), "send");

    EXPECT_TRUE(run(h.model().finishSend(std::nullopt, "gpt", " \n ")));
    refuse = false;
    ASSERT_FALSE(run(h.model().finishSend(pairwell::PhoneAgent::claude, std::nullopt, "  Go  ")));
    const auto moves = h.requests("move_task");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(keyOf(moves[0]), keyOf(moves[1]));
    EXPECT_EQ(moves[0].at("input").at("expectedRevision"), 8);
    EXPECT_FALSE(moves[0].at("input").contains("agent"));
    EXPECT_FALSE(moves[0].at("input").contains("dispatchComment"));
    EXPECT_EQ(moves[0].at("input").at("model"), "gpt");
    EXPECT_EQ(moves[1].at("input").at("agent"), "claude-code");
    EXPECT_EQ(moves[1].at("input").at("dispatchComment"), "Go");
    EXPECT_FALSE(moves[1].at("input").contains("model"));
    EXPECT_FALSE(h.window().pendingSend());
    EXPECT_FALSE(h.window().sheet());

    // A task trashed meanwhile is not sent, and the send stays staged.
    current.deleted = true;
    h.model().stage(ops::stagedMove(task("t1"), WorkStatus::sent), "Task");
    const std::exception_ptr error = run(h.model().finishSend(std::nullopt, std::nullopt, ""));
    try {
        std::rethrow_exception(error);
    } catch (const ServiceFailure &f) {
        EXPECT_EQ(f.code, "NOT_FOUND");
        EXPECT_EQ(f.message, "This task is in Trash.");
    }
    EXPECT_TRUE(h.window().pendingSend());
    EXPECT_EQ(h.requests("move_task").size(), 2u);
}

TEST_F(WritePaths, ASendStagedWhileAnotherGoesOutStaysWithItsSheet)
{
    h.model().stage(ops::stagedReorderAll(WorkStatus::sent, 4, {"t2", "t1"}), "Task");
    const Started sending(h.model().finishSend(pairwell::PhoneAgent::codex, std::nullopt, ""));
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("reorder_all_tasks") == 1; }));

    const ops::StagedSend later = ops::stagedMove(task("t1"), WorkStatus::sent);
    h.model().stage(later, "Task");
    h.reply("reorder_all_tasks", data(nullptr));
    ASSERT_FALSE(sending.finish());
    h.settle();
    ASSERT_TRUE(h.window().pendingSend());
    EXPECT_EQ(h.window().pendingSend()->send.requestKey, later.requestKey);
    ASSERT_TRUE(h.window().sheet());
    EXPECT_EQ(h.window().sheet()->id(), "send");
}

TEST_F(WritePaths, AStagedOrderAcrossProjectsGoesOutWithTheChosenAgent)
{
    h.handlers["reorder_all_tasks"] = [](const json::Value &) { return data(nullptr); };
    h.model().stage(ops::stagedReorderAll(WorkStatus::sent, 4, {"t2", "t1"}), "Task");
    ASSERT_FALSE(run(h.model().finishSend(pairwell::PhoneAgent::codex, std::nullopt, "")));
    EXPECT_TRUE(h.requests("get_task").empty()) << "an order names no one task to read again";
    const auto sent = h.requests("reorder_all_tasks");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("input").at("taskIds"), json::Value({"t2", "t1"}));
    EXPECT_EQ(sent[0].at("input").at("expectedRevision"), 4);
    EXPECT_EQ(sent[0].at("input").at("agent"), "codex");
    EXPECT_FALSE(h.window().pendingSend());
}

} // namespace
} // namespace quillmere
