// A task's agent access over the real loopback server, and the conversation
// tools (quote check, thread search, an entry's source) against the store.
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/runner/ConversationStore.h"

#include <atomic>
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

    const struct
    {
        std::string task, id, kind;
    } gone[] = {
        {taskId, "r:message:2", "message"},
        {taskId, "r:message:1", "output"}, // the kind is part of the entry's name
        {otherTask, "r:message:1", "message"},
        {taskId, "nope", "comment"},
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
