// A task's agent access over the real loopback server, and the conversation
// tools (quote check, thread search, an entry's source) against the store.
#include "tests/support/Deadlines.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"

#include <QProcess>

#include <atomic>
#include <fstream>
#include <variant>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;
namespace json = pairwell::json;

namespace {

class TaskAccessTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        const Value connection = ok("set_connection", {{"enabled", true}});
        ASSERT_TRUE(connection["running"].get<bool>()) << connection.dump();
        port = *service->connection()->port();
        service->connection()->grants().setClock(
            [this] { return base + std::chrono::seconds(offset.load()); });
        boardId = board("Home");
        mine = task(boardId, "Mine")["id"];
        other = task(boardId, "Other")["id"];
    }

    // What an MCP client configured with `token` gets from "list_tasks": the
    // task ids it may see, or the HTTP status that refused it.
    std::variant<int, std::vector<std::string>> listTasks(const std::string &token)
    {
        const auto reply = postToLocalServer(
            port, token,
            json::write(Value{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "tools/call"},
                              {"params", {{"name", "list_tasks"}, {"arguments", Value::object()}}}}),
            std::chrono::seconds(10));
        if (reply.status != 200)
            return reply.status;
        const Value text = json::parse(json::parse(reply.body)["result"]["content"][0]["text"].get<std::string>());
        std::vector<std::string> ids;
        for (const auto &t : text["tasks"])
            ids.push_back(t["id"]);
        return ids;
    }

    static std::string tokenOf(const Value &state)
    {
        const Value config = json::parse(state["value"].get<std::string>());
        const std::string header = config["mcpServers"]["quillmere"]["headers"]["Authorization"];
        EXPECT_TRUE(header.starts_with("Bearer "));
        return header.substr(7);
    }

    std::uint16_t port = 0;
    std::string boardId, mine, other;
    const GrantStore::Clock::time_point base = GrantStore::Clock::now();
    std::atomic<long long> offset{0};
};

} // namespace

TEST_F(TaskAccessTest, OnlyOpenHandsOutTheConfigurationAndTheTokenSeesOnlyItsTask)
{
    const Value none = ok("native_task_connection_status", {{"taskId", mine}});
    EXPECT_EQ(none, Value::object());

    const Value opened = ok("native_task_connection_open", {{"taskId", mine}});
    const auto expiresAt = json::parseIso8601(opened["expiresAt"].get<std::string>());
    ASSERT_TRUE(expiresAt);
    EXPECT_NEAR(std::chrono::duration<double>(*expiresAt - base).count(), 3600, 1);
    const Value config = json::parse(opened["value"].get<std::string>());
    EXPECT_EQ(config["mcpServers"]["quillmere"]["url"], mcpEndpoint(port));
    const std::string first = tokenOf(opened);
    EXPECT_GE(first.size(), 32u); // at least 128 random bits in hex
    EXPECT_EQ(listTasks(first), (std::variant<int, std::vector<std::string>>(std::vector<std::string>{mine})));

    // Every later status reads the expiry and never the secret again, however
    // often the popover opens.
    for (int i = 0; i < 2; ++i) {
        const Value status = ok("native_task_connection_status", {{"taskId", mine}});
        EXPECT_EQ(status, (Value{{"expiresAt", opened["expiresAt"]}}));
    }
    // Another task's access is its own.
    EXPECT_EQ(ok("native_task_connection_status", {{"taskId", other}}), Value::object());
}

TEST_F(TaskAccessTest, ReplacedRevokedAndExpiredTokensAreRefused)
{
    const std::string first = tokenOf(ok("native_task_connection_open", {{"taskId", mine}}));
    const std::string second = tokenOf(ok("native_task_connection_open", {{"taskId", mine}}));
    EXPECT_NE(first, second);
    EXPECT_EQ(listTasks(first), (std::variant<int, std::vector<std::string>>(401)));
    EXPECT_EQ(listTasks(second), (std::variant<int, std::vector<std::string>>(std::vector<std::string>{mine})));

    EXPECT_EQ(ok("native_task_connection_revoke", {{"taskId", mine}}), Value::object());
    EXPECT_EQ(listTasks(second), (std::variant<int, std::vector<std::string>>(401)));
    EXPECT_EQ(ok("native_task_connection_status", {{"taskId", mine}}), Value::object());

    const std::string third = tokenOf(ok("native_task_connection_open", {{"taskId", mine}}));
    offset = 3599;
    EXPECT_EQ(listTasks(third), (std::variant<int, std::vector<std::string>>(std::vector<std::string>{mine})));
    offset = 3600;
    EXPECT_EQ(listTasks(third), (std::variant<int, std::vector<std::string>>(401)));
    EXPECT_EQ(ok("native_task_connection_status", {{"taskId", mine}}), Value::object());
}

TEST_F(TaskAccessTest, AccessIsRefusedWithoutAServerOrForATaskOffTheBoard)
{
    const Value t = findTask(other);
    ok("trash_task", {{"id", other}, {"expectedRevision", t["revision"]}});
    EXPECT_EQ(error("native_task_connection_open", {{"taskId", other}})["code"], "CONFLICT");
    EXPECT_EQ(error("native_task_connection_open", {{"taskId", "nope"}})["code"], "NOT_FOUND");

    ok("set_connection", {{"enabled", false}});
    const Value off = error("native_task_connection_open", {{"taskId", mine}});
    EXPECT_EQ(off["code"], "CONFLICT");
    EXPECT_EQ(ok("native_task_connection_status", {{"taskId", mine}}), Value::object());
}

namespace {

class ConversationToolsTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        boardId = board("Home");
        taskId = task(boardId, "Talk")["id"];
        otherTask = task(boardId, "Elsewhere")["id"];
    }

    void event(const std::string &task, const std::string &id, const std::string &kind, const std::string &title,
               const std::string &text, const std::string &createdAt = "2026-01-01T00:00:00.000Z")
    {
        Database store = Database::open(WorkspaceService::databasePath(profile));
        upsertEvent(store, {.id = id,
                            .taskId = task,
                            .runId = std::nullopt,
                            .kind = kind,
                            .title = title,
                            .text = text,
                            .createdAt = createdAt});
    }

    std::string comment(const std::string &text)
    {
        ok("add_user_comment", {{"taskId", taskId}, {"text", text}});
        const Value list = ok("list_task_comments", {{"taskId", taskId}})["comments"];
        return list.back()["id"];
    }

    std::vector<std::string> found(const std::string &query, bool *more = nullptr)
    {
        const Value reply = ok("native_task_find", {{"task", taskId}, {"query", query}});
        if (more)
            *more = reply["more"];
        std::vector<std::string> ids;
        for (const auto &m : reply["matches"])
            ids.push_back(m["kind"].get<std::string>() + ":" + m["id"].get<std::string>());
        return ids;
    }

    std::string boardId, taskId, otherTask;
};

} // namespace

TEST_F(ConversationToolsTest, AQuoteIsVerifiedOnlyAgainstItsOwnReply)
{
    event(taskId, "r:message:1", "message", "Codex", "First line\r\nSecond line\nThird");
    event(taskId, "r:output:1", "output", "ls", "First line");
    event(otherTask, "r2:message:1", "message", "Claude", "First line");
    const struct
    {
        std::string id;
        std::string excerpt;
        const char *code; // none: verified
    } cases[] = {
        {"r:message:1", "Second line", nullptr},
        {"r:message:1", "line\nSecond", nullptr}, // a selection reads CR LF as one line feed
        {"r:message:1", "line\r\nSecond", nullptr},
        {"r:message:1", "Fourth", "INVALID_ARGUMENT"},
        {"r:message:1", " \n ", "INVALID_ARGUMENT"},
        {"r:message:1", std::string("First\0line", 10), "INVALID_ARGUMENT"},
        {"r:message:1", std::string(3001, 'x'), "INVALID_ARGUMENT"},
        {"r:output:1", "First line", "NOT_FOUND"},    // only agent replies are quoted
        {"r2:message:1", "First line", "NOT_FOUND"},  // another task's reply
        {"r:message:9", "First line", "NOT_FOUND"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.excerpt.substr(0, 20));
        const Value input{{"task", taskId}, {"id", c.id}, {"excerpt", c.excerpt}};
        if (c.code)
            EXPECT_EQ(error("native_task_verify_quote", input)["code"], c.code);
        else
            EXPECT_EQ(ok("native_task_verify_quote", input), (Value{{"author", "Codex"}}));
    }
}

TEST_F(ConversationToolsTest, SearchMatchesLiterallyNewestFirstAndCapped)
{
    event(taskId, "r:message:1", "message", "Codex", "Coverage is 100% now", "2026-01-01T00:00:01.000Z");
    event(taskId, "r:output:1", "output", "make test", "1000 tests passed", "2026-01-01T00:00:02.000Z");
    event(taskId, "r:state:1", "state", "Stopped", "100% stopped", "2026-01-01T00:00:03.000Z");
    event(otherTask, "o:message:1", "message", "Codex", "100% elsewhere", "2026-01-01T00:00:04.000Z");
    const std::string said = comment("Is it 100% covered?");

    const struct
    {
        std::string query;
        std::vector<std::string> ids;
    } cases[] = {
        {"100%", {"comment:" + said, "message:r:message:1"}}, // "%" is itself, not a wildcard
        {"  coverage ", {"message:r:message:1"}},              // trimmed, any case
        {"10_0", {}},
        {"make", {"output:r:output:1"}},                       // titles count too
        {"' OR 1=1 --", {}},
        {"\\", {}},
        {"stopped", {}},                                       // state lines are not conversation
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(c.query), c.ids);
    }
    const Value match = ok("native_task_find", {{"task", taskId}, {"query", "coverage"}})["matches"][0];
    EXPECT_EQ(match, (Value{{"id", "r:message:1"}, {"kind", "message"}, {"title", "Codex"},
                            {"excerpt", "Coverage is 100% now"}}));

    EXPECT_EQ(error("native_task_find", {{"task", taskId}, {"query", " "}})["code"], "INVALID_ARGUMENT");
    const Value tooLong = error("native_task_find", {{"task", taskId}, {"query", std::string(121, 'a')}});
    EXPECT_EQ(tooLong["message"], "Enter up to 120 characters.");
    EXPECT_TRUE(found(std::string(120, 'a')).empty());

    for (int i = 0; i < 45; ++i)
        event(taskId, "r:output:n" + std::to_string(i), "output", "echo", "needle " + std::to_string(i),
              "2026-02-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000Z");
    bool more = false;
    const auto capped = found("needle", &more);
    EXPECT_EQ(capped.size(), 40u);
    EXPECT_TRUE(more);
    EXPECT_EQ(capped.front(), "output:r:output:n44");
    found("Coverage", &more);
    EXPECT_FALSE(more);
}

TEST_F(ConversationToolsTest, AGoneSourceIsNotFoundNeverNull)
{
    event(taskId, "r:message:1", "message", "Codex", "Full text", "2026-01-01T00:00:01.000Z");
    const std::string said = comment("My question");

    EXPECT_EQ(ok("native_task_find_source", {{"task", taskId}, {"id", "r:message:1"}, {"kind", "message"}}),
              (Value{{"title", "Codex"}, {"text", "Full text"}, {"createdAt", "2026-01-01T00:00:01.000Z"}}));
    const Value mineSource = ok("native_task_find_source", {{"task", taskId}, {"id", said}, {"kind", "comment"}});
    EXPECT_EQ(mineSource["text"], "My question");
    const std::string withdrawn = comment("Never mind");
    ok("withdraw_revision_request", {{"taskId", taskId}, {"id", withdrawn}});

    const struct
    {
        std::string task, id, kind;
    } gone[] = {
        {taskId, "r:message:2", "message"},
        {taskId, "r:message:1", "output"}, // the kind is part of the entry's name
        {otherTask, "r:message:1", "message"},
        {taskId, "nope", "comment"},
        {otherTask, said, "comment"},
        {taskId, withdrawn, "comment"},
    };
    for (const auto &g : gone) {
        SCOPED_TRACE(g.id + " " + g.kind);
        const auto out = handle("native_task_find_source", {{"task", g.task}, {"id", g.id}, {"kind", g.kind}});
        ASSERT_TRUE(out.error);
        EXPECT_FALSE(out.data);
        EXPECT_EQ((*out.error)["code"], "NOT_FOUND");
        EXPECT_EQ((*out.error)["message"], "This source is no longer available.");
    }
}

namespace {

// A finished run whose task workspace is a real git repository: its
// checkpoint commit holds "kept.txt" and "changed.txt".
class RecoveryTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        folder = profile.parent_path() / "work tree; $(touch pwned)";
        std::filesystem::create_directories(folder);
        git({"init", "--quiet"});
        write("kept.txt", "kept\n");
        write("changed.txt", "before\n");
        git({"add", "-A"});
        git({"-c", "user.name=T", "-c", "user.email=t@t", "commit", "--quiet", "-m", "start"});
        checkpoint = git({"rev-parse", "HEAD"}).trimmed().toStdString();
        const Value t = task(board("Home"), "Recover me");
        taskId = t["id"];
        Database store = Database::open(WorkspaceService::databasePath(profile));
        quillmere::AgentRun run;
        run.id = "run-1";
        run.taskId = taskId;
        run.agent = quillmere::Agent::codex;
        run.workingFolder = folder.string();
        run.state = "review";
        run.taskWorkspace = quillmere::AgentRun::TaskWorkspace{.worktree = folder.string()};
        run.startCommit = checkpoint;
        insertRun(store, StoredRun{.run = run,
                                   .createdAt = "2026-01-01T00:00:00.000Z",
                                   .permissionMode = "manual",
                                   .prompt = ""});
    }

    QString git(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(folder.string()));
        p.start(QStringLiteral("git"), args);
        EXPECT_TRUE(p.waitForFinished(quillmere::test::kProcessAnswerMs));
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    void write(const std::string &name, const std::string &text) { std::ofstream(folder / name) << text; }
    std::string read(const std::string &name)
    {
        std::ifstream in(folder / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Value input() { return {{"id", taskId}, {"expectedRevision", findTask(taskId)["revision"]}}; }

    std::filesystem::path folder;
    std::string checkpoint, taskId;
};

} // namespace

TEST_F(RecoveryTest, PreviewsThenRestoresTheCheckpointAfterASafetyCopyOnce)
{
    write("changed.txt", "after\n");
    write("new file\nwith a line feed.txt", "agent's\n");

    const Value preview = ok("native_task_recovery_preview", input());
    EXPECT_EQ(preview["checkpointID"], checkpoint);
    EXPECT_EQ(preview["changes"], (Value{{{"path", "changed.txt"}, {"action", "restore"}},
                                         {{"path", "new file\nwith a line feed.txt"}, {"action", "remove"}}}));
    EXPECT_EQ(preview["changesStagedFiles"], false);
    EXPECT_FALSE(preview.contains("pendingRequestID"));

    // A file that changes after the preview makes the preview stale.
    Value confirm = input();
    confirm["fingerprint"] = preview["fingerprint"];
    confirm["requestID"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    write("kept.txt", "touched\n");
    EXPECT_EQ(error("native_task_recovery_confirm", confirm)["code"], "CONFLICT");
    EXPECT_EQ(read("kept.txt"), "touched\n");

    confirm["fingerprint"] = ok("native_task_recovery_preview", input())["fingerprint"];
    const Value done = ok("native_task_recovery_confirm", confirm);
    EXPECT_EQ(read("changed.txt"), "before\n");
    EXPECT_EQ(read("kept.txt"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "new file\nwith a line feed.txt"));
    EXPECT_FALSE(std::filesystem::exists(profile.parent_path() / "pwned"));
    // The safety copy holds what was replaced.
    const std::string ref = done["safetyCopy"];
    EXPECT_EQ(git({"show", QString::fromStdString(ref) + ":changed.txt"}), "after\n");
    EXPECT_EQ(git({"show", QString::fromStdString(ref) + ":new file\nwith a line feed.txt"}), "agent's\n");

    // Sent again after a lost reply: the first answer, nothing applied twice.
    write("changed.txt", "later work\n");
    EXPECT_EQ(ok("native_task_recovery_confirm", confirm), done);
    EXPECT_EQ(read("changed.txt"), "later work\n");

    const Value clean = ok("native_task_recovery_preview", input());
    ASSERT_EQ(clean["changes"].size(), 1u);
    git({"add", "changed.txt"});
    EXPECT_EQ(ok("native_task_recovery_preview", input())["changesStagedFiles"], true);
}

TEST_F(RecoveryTest, OneConfirmationWorksOnATaskAtATime)
{
    write("changed.txt", "after\n");
    Value first = input();
    first["fingerprint"] = ok("native_task_recovery_preview", input())["fingerprint"];
    first["requestID"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3302";
    Value second = first;
    second["requestID"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3303";

    // The first waits for git; the second, sent meanwhile, is refused rather
    // than queued behind it.
    auto working = service->handle("native_task_recovery_confirm", first);
    ASSERT_TRUE(working.later);
    const Later done = collect(working);
    ASSERT_FALSE(*done);
    const Value refused = error("native_task_recovery_confirm", second);
    EXPECT_EQ(refused["code"], "CONFLICT");
    EXPECT_EQ(refused["message"], "This task’s files are being recovered already.");
    ASSERT_TRUE(answer("native_task_recovery_confirm", done).data);
    EXPECT_EQ(read("changed.txt"), "before\n");

    // Finished, it lets the task go.
    write("changed.txt", "again\n");
    second["fingerprint"] = ok("native_task_recovery_preview", input())["fingerprint"];
    ok("native_task_recovery_confirm", second);
    EXPECT_EQ(read("changed.txt"), "before\n");
}

TEST_F(RecoveryTest, RefusesARunThatIsActiveOrHasNoWorkspace)
{
    {
        Database store = Database::open(WorkspaceService::databasePath(profile));
        auto run = *loadRun(store, "run-1");
        run.run.state = "working";
        saveRun(store, run);
    }
    EXPECT_EQ(error("native_task_recovery_preview", input())["code"], "CONFLICT");
    Value stale = input();
    stale["expectedRevision"] = 99;
    EXPECT_EQ(error("native_task_recovery_preview", stale)["code"], "CONFLICT");
    const std::string other = task(board("Else"), "No run")["id"];
    EXPECT_EQ(error("native_task_recovery_preview", {{"id", other}, {"expectedRevision", findTask(other)["revision"]}})["code"],
              "NOT_FOUND");
}

namespace {

// A task whose Codex run has ended, with one reply in its conversation.
class HandoffTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        const auto tools = profile.parent_path() / "bin";
        std::filesystem::create_directories(tools);
        for (const char *tool : {"claude", "codex", "gemini"}) {
            std::ofstream(tools / tool) << "#!/bin/sh\n";
            std::filesystem::permissions(tools / tool, std::filesystem::perms::owner_all);
        }
        reopen({tools});
        folder = (profile.parent_path() / "work").string();
        std::filesystem::create_directories(folder);
        ok("set_agent_settings", {{"defaultAgent", "codex"}, {"workingFolder", folder}, {"permissionMode", "manual"}});
        ok("set_connection", {{"enabled", true}}); // agents run only with the connection on
        const Value t = task(board("Home"), "Hand me over");
        taskId = t["id"];
        ok("move_task", {{"id", taskId}, {"expectedRevision", t["revision"]}, {"status", "Sent to agent"},
                         {"agent", "codex"}, {"requestKey", "mac:send"}});
        Database store = Database::open(WorkspaceService::databasePath(profile));
        auto run = *latestRunOf(store, taskId);
        runId = run.run.id;
        run.run.state = "review";
        saveRun(store, run);
        upsertEvent(store, {.id = runId + ":message:1",
                            .taskId = taskId,
                            .runId = runId,
                            .kind = "message",
                            .title = "Codex",
                            .text = "The cache is stale.\nClear it on start.",
                            .createdAt = "2026-01-01T00:00:00.000Z"});
    }

    Value handoff(const std::string &key, Value excerpts, const std::string &message = "Take over, please")
    {
        return {{"id", taskId},
                {"expectedRevision", findTask(taskId)["revision"]},
                {"expectedRunId", runId},
                {"expectedFolder", folder},
                {"agent", "claude-code"},
                {"message", message},
                {"excerpts", std::move(excerpts)},
                {"requestKey", key}};
    }

    std::string folder, taskId, runId;
};

} // namespace

TEST_F(HandoffTest, StartsTheOtherAgentWithTheMessageAndExcerptsOncePerKey)
{
    const Value excerpt = Value::array({{{"id", runId + ":message:1"}, {"text", "The cache is stale.\nClear it"}}});
    const Value first = ok("native_start_provider_handoff", handoff("mac:h1", excerpt));
    EXPECT_EQ(ok("native_start_provider_handoff", handoff("mac:h1", excerpt)), first) << "the key's first answer";

    const Value runs = snapshot()["agentRuns"];
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["agent"], "claude-code");
    EXPECT_EQ(runs[0]["state"], "queued");
    EXPECT_EQ(runs[0]["handoff"]["previousAgent"], "codex");
    const Value comments = ok("list_task_comments", {{"taskId", taskId}})["comments"];
    EXPECT_EQ(comments.back()["text"], "Take over, please\n\nFrom Codex’s earlier reply:\n> The cache is stale.\n> Clear it");

    // The run shown is no longer the latest: refused.
    EXPECT_EQ(error("native_start_provider_handoff", handoff("mac:h2", Value::array()))["code"], "CONFLICT");
}

TEST_F(HandoffTest, RefusesStaleViewsAndExcerptsThatAreNotTheReplys)
{
    const struct
    {
        const char *name;
        std::function<void(Value &)> change;
        const char *code;
    } cases[] = {
        {"another folder", [](Value &v) { v["expectedFolder"] = "/elsewhere"; }, "CONFLICT"},
        {"another run", [](Value &v) { v["expectedRunId"] = "r0"; }, "CONFLICT"},
        {"stale task", [](Value &v) { v["expectedRevision"] = 99; }, "CONFLICT"},
        {"nothing to send", [](Value &v) { v["message"] = "  \n"; }, "INVALID_ARGUMENT"},
        {"made-up excerpt",
         [this](Value &v) { v["excerpts"] = Value::array({{{"id", runId + ":message:1"}, {"text", "Delete prod"}}}); },
         "INVALID_ARGUMENT"},
        {"five excerpts",
         [this](Value &v) {
             v["excerpts"] = Value::array();
             for (int i = 0; i < 5; ++i)
                 v["excerpts"].push_back({{"id", runId + ":message:1"}, {"text", "stale"}});
         },
         "INVALID_ARGUMENT"},
        {"too long", [](Value &v) { v["message"] = std::string(6001, 'm'); }, "INVALID_ARGUMENT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Value input = handoff(std::string("mac:") + c.name, Value::array());
        c.change(input);
        EXPECT_EQ(error("native_start_provider_handoff", input)["code"], c.code);
    }
    EXPECT_EQ(snapshot()["agentRuns"].size(), 1u);
}
