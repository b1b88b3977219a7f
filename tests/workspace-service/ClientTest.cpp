// The real quillmere-service driven by the app's own client, as the app runs it.
#include "service/Service.h"
#include "service/ServiceFailure.h"
#include "service/records/Preview.h"
#include "service/records/ProjectFolder.h"
#include "service/records/Responses.h"
#include "service/records/RestoreResponse.h"
#include "service/records/Workspace.h"
#include "service/records/WorkspaceSearchResults.h"
#include "tests/workspace-service/ServiceFixture.h"

#include <QTest>

#include <csignal>
#include <set>

using namespace quillmere;
using pairwell::json::Value;
using quillmere::workspace::test::makeTempDir;

namespace {

class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = makeTempDir("wsclient");
        profile = m_root / "Quillmere Native";
        // The app makes the profile folder (and takes its lock) before it starts the service there.
        std::filesystem::create_directory(profile);
        std::filesystem::permissions(profile, std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        for (auto &service : m_services) {
            QObject::disconnect(service.get(), nullptr, nullptr, nullptr);
            service->stop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !service->hasConnection(); }, quillmere::test::kProcessAnswerMs));
        }
        m_services.clear();
        std::filesystem::remove_all(m_root);
    }

    Service &started()
    {
        const QString share = QStringLiteral(QUILLMERE_SERVICE_SHARE);
        ServiceBundle bundle{.executable = QStringLiteral(QUILLMERE_SERVICE_EXE),
                             .runtime = QStringLiteral(QUILLMERE_SERVICE_EXE),
                             .resources = share.section(QLatin1Char('/'), 0, -2),
                             .script = share + QStringLiteral("/service.json"),
                             .info = {}};
        Service &service = *m_services.emplace_back(std::make_unique<Service>(std::move(bundle)));
        service.start(QString::fromStdString(profile.string()), false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.isReady(); }, quillmere::test::kProcessAnswerMs));
        return service;
    }

    // Decodes as Service::call does, with the test waiting on the event loop.
    template <class T> static T call(Service &service, std::string name, Value input = Value::object())
    {
        auto result = std::make_shared<std::optional<ServiceResult>>();
        service.enqueue(name, input, [result](ServiceResult r) { *result = std::move(r); });
        if (!QTest::qWaitFor([&] { return result->has_value(); }, quillmere::test::kProcessAnswerMs))
            throw std::runtime_error(name + ": no reply");
        return pairwell::json::decodeAs<T>(std::move(**result).value());
    }

    static ServiceFailure failure(Service &service, std::string name, Value input)
    {
        try {
            call<EmptyResponse>(service, std::move(name), std::move(input));
        } catch (const ServiceFailure &f) {
            return f;
        }
        ADD_FAILURE() << "succeeded";
        throw std::logic_error("no failure");
    }

    static Value newTask(const std::string &boardId, const std::string &title, const std::string &key)
    {
        return {{"boardId", boardId}, {"title", title},       {"notes", ""},      {"status", "To do"},
                {"priority", "None"}, {"issueType", "Issue"}, {"requestKey", key}};
    }

    std::filesystem::path profile;

private:
    std::filesystem::path m_root;
    std::vector<std::unique_ptr<Service>> m_services;
};

} // namespace

TEST_F(ClientTest, WritesRoundTripThroughTheClientRecords)
{
    Service &service = started();
    int changes = 0;
    QObject::connect(&service, &Service::changed, [&] { ++changes; });
    const Board board = call<BoardResponse>(service, "create_board", {{"name", "Home"}}).board;
    const WorkItem created = call<ItemResponse>(service, "create_task", newTask(board.id, "Write", "mac:1")).task;
    EXPECT_EQ(call<ItemResponse>(service, "create_task", newTask(board.id, "Write", "mac:1")).task, created);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, quillmere::test::kProcessAnswerMs));

    const ServiceFailure conflict =
        failure(service, "update_task", {{"id", created.id}, {"expectedRevision", 5}, {"title", "x"}});
    EXPECT_EQ(conflict.code, "CONFLICT");
    EXPECT_TRUE(conflict.rejected);
    ASSERT_TRUE(conflict.current);
    EXPECT_EQ(*conflict.current, created);

    const Workspace workspace = *call<std::optional<Workspace>>(service, "snapshot");
    ASSERT_EQ(workspace.tasks.size(), 1u);
    EXPECT_EQ(workspace.tasks[0], created);
    EXPECT_EQ(workspace.allTasksOrder, std::vector<std::string>{created.id});
    EXPECT_EQ(call<ProjectFolder>(service, "get_project_folder", {{"id", board.id}}).revision, board.revision);
    EXPECT_EQ(call<WorkspaceSearchResults>(service, "native_workspace_find", {{"query", "write"}}).tasks.at(0).taskId,
              created.id);
    EXPECT_EQ(
        failure(service, "move_task", {{"id", created.id}, {"expectedRevision", 1}, {"status", "Sent to agent"}}).code,
        "MCP_DISABLED");
}

TEST_F(ClientTest, KillingTheServiceMidBurstLosesNoAcknowledgedChange)
{
    std::set<std::string> acknowledged;
    int failed = 0;
    {
        Service &service = started();
        const std::string board = call<BoardResponse>(service, "create_board", {{"name", "Burst"}}).board.id;
        for (int i = 0; i < 400; ++i)
            service.enqueue("create_task", newTask(board, "t" + std::to_string(i), "mac:burst-" + std::to_string(i)),
                            [&](ServiceResult result) {
                                if (result.error)
                                    ++failed;
                                else
                                    acknowledged.insert(result.data["task"]["id"].get<std::string>());
                            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return acknowledged.size() >= 150; }, quillmere::test::kProcessAnswerMs));
        ::kill(pid_t(service.processId()), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.hasConnection(); }, quillmere::test::kProcessAnswerMs));
        EXPECT_EQ(acknowledged.size() + std::size_t(failed), 400u); // every request answered, once
    }
    Service &again = started();
    std::set<std::string> stored;
    const Workspace workspace = *call<std::optional<Workspace>>(again, "snapshot");
    for (const WorkItem &task : workspace.tasks)
        stored.insert(task.id);
    for (const auto &id : acknowledged)
        EXPECT_TRUE(stored.count(id)) << id;
}

TEST_F(ClientTest, BackupAndRestoreLeaveTheSameSnapshot)
{
    Service &service = started();
    const std::string board = call<BoardResponse>(service, "create_board", {{"name", "Home"}}).board.id;
    const WorkItem kept = call<ItemResponse>(service, "create_task", newTask(board, "Keep", "mac:k")).task;
    const Workspace before = *call<std::optional<Workspace>>(service, "snapshot");
    const auto folder = profile.parent_path();
    const std::string path = call<PathResponse>(service, "create_backup", {{"destination", folder.string()}}).path;

    call<ItemResponse>(service, "trash_task", {{"id", kept.id}, {"expectedRevision", kept.revision}});
    const Preview preview =
        call<Preview>(service, "preview_destructive_action", {{"action", "restore_backup"}, {"path", path}});
    EXPECT_EQ(preview.summary.tasks, 1);
    const RestoreResponse restored = call<RestoreResponse>(service, "confirm_destructive_action",
                                                           {{"token", preview.token}, {"requestKey", "B0C0-RESTORE"}});
    EXPECT_TRUE(restored.safetyBackup);

    const Workspace after = *call<std::optional<Workspace>>(service, "snapshot");
    ASSERT_EQ(after.tasks.size(), 1u);
    WorkItem task = after.tasks[0];
    EXPECT_GT(task.revision, before.tasks[0].revision);
    task.revision = before.tasks[0].revision;
    EXPECT_EQ(task, before.tasks[0]);
    EXPECT_EQ(after.boards.size(), before.boards.size());
    EXPECT_EQ(after.allTasksOrder, before.allTasksOrder);
}
