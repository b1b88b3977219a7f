#include "model/TaskAssistant.h"

#include "platform/ondevice/LocalServerModel.h"
#include "platform/ondevice/LocalServerReply.h"
#include "tests/model/ModelHarness.h"
#include "tests/support/FakeModelServer.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;

Workspace assistantWorkspace()
{
    WorkItem login = task("t1", "A", WorkStatus::todo);
    login.title = "Fix login";
    login.revision = 3;
    WorkItem docs = task("t2", "A", WorkStatus::working);
    docs.title = "Write docs";
    docs.revision = 5;
    WorkItem old = task("t3", "B");
    old.title = "Old idea";
    old.revision = 2;
    old.deleted = true;
    return test::workspace({login, docs, old}, {board("A", "Web"), board("B", "App")});
}

json::Value action(std::string kind, std::string id, std::int64_t revision, json::Value status = nullptr,
                   json::Value priority = nullptr, json::Value plan = nullptr)
{
    return {{"kind", std::move(kind)},     {"taskId", std::move(id)},         {"revision", revision},
            {"status", std::move(status)}, {"priority", std::move(priority)}, {"plan", std::move(plan)}};
}

json::Value answer(std::string route, std::string reply, json::Value task = nullptr, json::Value project = nullptr,
                   json::Value actions = json::Value::array())
{
    return {{"route", std::move(route)},
            {"reply", std::move(reply)},
            {"task", std::move(task)},
            {"projectName", std::move(project)},
            {"actions", std::move(actions)}};
}

json::Value newTask(json::Value project)
{
    return {{"title", "Add dark mode"},
            {"notes", "Follow the system."},
            {"definitionOfDone", "• It follows"},
            {"projectName", std::move(project)},
            {"priority", "High"},
            {"issueType", "Issue"}};
}

std::shared_ptr<ondevice::LocalServerModel> probed(const QUrl &base)
{
    auto model = std::make_shared<ondevice::LocalServerModel>(base, std::nullopt);
    QSignalSpy spy(model.get(), &ondevice::LocalServerModel::probed);
    EXPECT_TRUE(spy.wait(10000));
    return model;
}

class TaskAssistantTest : public ::testing::Test
{
public:
    TaskAssistantTest() : onDevice(probed(server.base())), h(false, assistantWorkspace(), onDevice)
    {
        h.start();
        h.runRefresh();
        h.handlers["create_task"] = [](const json::Value &input) {
            WorkItem created = task("new", input.value("boardId", "X"));
            created.title = input.at("title").get<std::string>();
            return data({{"task", encode(created)}});
        };
        h.handlers["capture_task"] = h.handlers["create_task"];
        h.handlers["create_board"] = [](const json::Value &input) {
            return data({{"board", encode(board("N", input.at("name").get<std::string>()))}});
        };
        // Like the service: each write raises the task's revision, and a stale
        // expected revision is a conflict.
        for (const char *name :
             {"move_task", "update_task", "force_complete_task", "set_task_plan", "companion_organize_task"})
            h.handlers[name] = [this](const json::Value &input) {
                for (WorkItem &written : h.snapshot.tasks) {
                    if (written.id != input.at("id").get<std::string>())
                        continue;
                    if (input.contains("expectedRevision") && input.at("expectedRevision") != written.revision)
                        return failure("CONFLICT", "The task changed on another device.");
                    ++written.revision;
                }
                return data(nullptr);
            };
    }

    TaskAssistant &assistant() { return h.model().taskAssistant(); }
    std::string lastReply() { return assistant().entries().back().text; }
    void ask(const std::string &request)
    {
        ASSERT_FALSE(run(assistant().send(request, h.model().boardId())));
        h.settle();
    }
    std::size_t writes()
    {
        std::size_t count = 0;
        for (const char *name : {"create_task", "capture_task", "create_board", "move_task", "update_task",
                                 "force_complete_task", "set_task_plan", "companion_organize_task"})
            count += h.requests(name).size();
        return count;
    }

    FakeModelServer server;
    std::shared_ptr<ondevice::LocalServerModel> onDevice;
    ModelHarness h;
};

TEST_F(TaskAssistantTest, EachRouteDoesItsOneThing)
{
    const std::string failed = ondevice::ModelFailedError().description();
    const struct
    {
        const char *name;
        json::Value content;
        std::string reply;
        const char *operation; // the one write it sends, if any
    } cases[] = {
        {"a plain answer", answer("answer", "Drag the card to Done."), "Drag the card to Done.", nullptr},
        {"a task in a project by name", answer("newTask", "", newTask("web")), "Created the task “Add dark mode”.",
         "create_task"},
        {"a task in a new project", answer("newTask", "", newTask("Launch")), "Created the task “Add dark mode”.",
         "capture_task"},
        {"a new project", answer("newProject", "", nullptr, "Launch"), "Created the project “Launch”.", "create_board"},
        {"an unknown route", answer("deleteEverything", "Done."), failed, nullptr},
        {"a route without its part", answer("newTask", "Here it is."), failed, nullptr},
        {"an action without its value", answer("actions", "", nullptr, nullptr, {action("move", "t1", 3)}), failed,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = writes();
        server.answer(c.content);
        ask("please");
        EXPECT_EQ(lastReply(), c.reply);
        EXPECT_TRUE(assistant().proposal().empty());
        EXPECT_EQ(writes(), before + (c.operation ? 1 : 0));
        if (c.operation) {
            EXPECT_FALSE(h.requests(c.operation).empty());
        }
    }
    EXPECT_EQ(h.lastRequest("create_task").at("input").at("boardId"), "A");
    EXPECT_EQ(h.lastRequest("create_task").at("input").at("priority"), "High");
    EXPECT_EQ(h.lastRequest("capture_task").at("input").at("newProjectName"), "Launch");
    EXPECT_EQ(h.lastRequest("create_board").at("input").at("name"), "Launch");
    // The workspace reaches the model as data beside the request.
    const std::string prompt = server.chatRequests().back().body["messages"][1]["content"].get<std::string>();
    EXPECT_NE(prompt.find("<request>please</request>"), std::string::npos);
    EXPECT_NE(prompt.find(R"("id":"t1")"), std::string::npos);
}

TEST_F(TaskAssistantTest, PlannedActionsAreCheckedBeforeTheyAreShown)
{
    server.answer(answer("actions", "Here is the plan.", nullptr, nullptr,
                         {action("move", "t1", 3, "Done"), action("priority", "t2", 4, nullptr, "High"),
                          action("complete", "t3", 2), action("trash", "t9", 1), action("restore", "t3", 2),
                          action("move", "t2", 5, "Sent to agent")}));
    ask("tidy up");
    EXPECT_EQ(lastReply(), "Here is the plan.");
    const std::vector<CheckedAction> &shown = assistant().proposal();
    ASSERT_EQ(shown.size(), 6u);
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected{
        {"Move “Fix login” to Done", std::nullopt},
        {"Set the priority of “Write docs” to High", "This task changed after the assistant read it."},
        {"Complete “Old idea”", "This task is in the Trash."},
        {"Move “t9” to the Trash", "This task doesn’t exist."},
        {"Restore “Old idea”", std::nullopt},
        {"Move “Write docs” to Sent to agent", "Send a task to an agent from its project."},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].description, expected[i].first) << i;
        EXPECT_EQ(shown[i].refusal, expected[i].second) << i;
    }
    EXPECT_EQ(writes(), 0u) << "nothing applies before confirmation";
}

TEST_F(TaskAssistantTest, ConfirmationAppliesExactlyTheCheckedActions)
{
    server.answer(answer("actions", "", nullptr, nullptr,
                         {action("move", "t1", 3, "Done"), action("priority", "t1", 3, nullptr, "Urgent"),
                          action("setPlan", "t2", 5, nullptr, nullptr, "# Plan\n"), action("archive", "t2", 5),
                          action("trash", "t9", 1)}));
    ask("tidy up");
    ASSERT_EQ(assistant().proposal().size(), 5u);
    h.handlers["companion_organize_task"] = [](const json::Value &) {
        return failure("CONFLICT", "The task changed on another device.");
    };
    // The user leaves the priority unchecked; the refused unknown task cannot be chosen.
    ASSERT_FALSE(run(assistant().confirm({0, 2, 3, 4})));
    h.settle();

    ASSERT_EQ(h.requests("move_task").size(), 1u);
    const json::Value move = h.lastRequest("move_task").at("input");
    EXPECT_EQ(move.at("id"), "t1");
    EXPECT_EQ(move.at("status"), "Done");
    EXPECT_EQ(move.at("expectedRevision"), 3);
    EXPECT_EQ(move.at("requestKey").get<std::string>().rfind("mac:", 0), 0u);
    EXPECT_TRUE(h.requests("update_task").empty());
    const json::Value plan = h.lastRequest("set_task_plan").at("input");
    EXPECT_EQ(plan.at("id"), "t2");
    EXPECT_EQ(plan.at("expectedMarkdown"), "");
    EXPECT_EQ(plan.at("markdown"), "# Plan\n");
    EXPECT_EQ(h.requests("companion_organize_task").size(), 1u);
    EXPECT_EQ(lastReply(), "Done: Move “Fix login” to Done\n"
                           "Done: Replace the plan of “Write docs”\n"
                           "Not done: Archive “Write docs” — The task changed on another device.");
    EXPECT_TRUE(assistant().proposal().empty());
}

TEST_F(TaskAssistantTest, TwoChangesOfOneTaskBothLand)
{
    server.answer(answer("actions", "", nullptr, nullptr,
                         {action("move", "t1", 3, "Done"), action("priority", "t1", 3, nullptr, "Urgent"),
                          action("setPlan", "t1", 3, nullptr, nullptr, "# Plan\n")}));
    ask("finish the login work");
    ASSERT_EQ(assistant().proposal().size(), 3u);
    ASSERT_FALSE(run(assistant().confirm({0, 1, 2})));
    h.settle();

    EXPECT_EQ(h.lastRequest("move_task").at("input").at("expectedRevision"), 3);
    EXPECT_EQ(h.lastRequest("update_task").at("input").at("expectedRevision"), 4);
    EXPECT_EQ(lastReply(), "Done: Move “Fix login” to Done\n"
                           "Done: Set the priority of “Fix login” to Urgent\n"
                           "Done: Replace the plan of “Fix login”");
    EXPECT_EQ(h.snapshot.tasks.front().revision, 6);
}

TEST_F(TaskAssistantTest, AChangeMadeElsewhereWhileTheListIsShownIsStillRefused)
{
    server.answer(answer("actions", "", nullptr, nullptr,
                         {action("move", "t1", 3, "Done"), action("priority", "t1", 3, nullptr, "Urgent")}));
    ask("finish the login work");
    ASSERT_EQ(assistant().proposal().size(), 2u);
    // Another device changes the task; this model has not refreshed yet.
    h.snapshot.tasks.front().revision = 7;
    ASSERT_FALSE(run(assistant().confirm({0, 1})));
    h.settle();

    // Refused by the check or by the service, whichever sees the change first.
    const std::string reply = lastReply();
    EXPECT_EQ(reply.rfind("Not done: Move “Fix login” to Done — ", 0), 0u) << reply;
    EXPECT_NE(reply.find("\nNot done: Set the priority of “Fix login” to Urgent — "), std::string::npos) << reply;
    EXPECT_EQ(h.snapshot.tasks.front().revision, 7);
}

TEST_F(TaskAssistantTest, TheHistoryOutlivesTheAssistantAndABadFileIsKeptAside)
{
    server.answer(answer("answer", "Hello."));
    ask("hi");
    const QString path = assistant().historyPath();
    // Owner only: no group or other bits.
    EXPECT_EQ(QFile::permissions(path) & 0x0FFF, QFile::ReadUser | QFile::WriteUser);
    {
        // Each entry's keys and the role's texts, as earlier versions read them.
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const json::Value entries = json::parse(saved.readAll().toStdString());
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], (json::Value{{"role", "user"}, {"text", "hi"}, {"time", entries[0]["time"]}}));
        EXPECT_EQ(entries[1], (json::Value{{"role", "assistant"}, {"text", "Hello."}, {"time", entries[1]["time"]}}));
        EXPECT_TRUE(entries[0]["time"].is_string());
    }
    {
        const TaskAssistant again(h.model().profile(), h.store(), onDevice);
        ASSERT_EQ(again.entries().size(), 2u);
        EXPECT_EQ(again.entries()[0].text, "hi");
        EXPECT_EQ(again.entries()[1].text, "Hello.");
    }

    json::Value many = json::Value::array();
    for (int i = 0; i < 250; ++i)
        many.push_back({{"role", "user"}, {"text", std::to_string(i)}, {"time", "2026-01-01T00:00:00Z"}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(json::write(many)));
    file.close();
    {
        const TaskAssistant trimmed(h.model().profile(), h.store(), onDevice);
        ASSERT_EQ(trimmed.entries().size(), TaskAssistant::kHistoryLimit);
        EXPECT_EQ(trimmed.entries().front().text, "50");
    }

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[{\"role\":\"user\",\"text\":");
    file.close();
    const TaskAssistant fresh(h.model().profile(), h.store(), onDevice);
    EXPECT_TRUE(fresh.entries().empty());
    EXPECT_FALSE(QFile::exists(path));
    QFile bad(path + QStringLiteral(".bad"));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), "[{\"role\":\"user\",\"text\":");
}

TEST_F(TaskAssistantTest, StoppingEndsTheRequest)
{
    server.answerRaw(200, {}, /*held=*/true);
    Started sending(assistant().send("slow one", h.model().boardId()));
    ASSERT_TRUE(waitUntil([&] { return server.waiting() == 1; }));
    EXPECT_TRUE(assistant().busy());
    assistant().cancel();
    ASSERT_FALSE(sending.finish());
    EXPECT_FALSE(assistant().busy());
    EXPECT_EQ(lastReply(), "Stopped.");
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() == 1; }));
}

// A model that breaks with a failure of no sentence of its own, its text
// naming internals the user has no use for.
class BrokenModel : public ondevice::OnDeviceModel
{
public:
    ondevice::Availability availability() const override { return ondevice::Availability::available; }
    std::unique_ptr<ondevice::OnDeviceSession> makeSession(std::string) override
    {
        throw std::runtime_error("session 7: read from fd 12 failed");
    }
};

TEST(TaskAssistantFailures, AFailureOfNoSentenceOfItsOwnShowsTheGeneralOneNotItsText)
{
    ModelHarness h(false, test::workspace({}), std::make_shared<BrokenModel>());
    TaskAssistant &assistant = h.model().taskAssistant();
    ASSERT_FALSE(run(assistant.send("Plan my week", std::nullopt)));
    ASSERT_EQ(assistant.entries().size(), 2u);
    EXPECT_EQ(assistant.entries().back().text, kUnexpectedFailureMessage);
    EXPECT_FALSE(assistant.busy());
}

} // namespace
} // namespace quillmere
