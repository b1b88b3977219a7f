// The workspace agent chat through the real service executable, with the fake
// agent on its PATH and the agent connection on.
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/FakeAgentService.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "workspace-service/McpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <vector>

using namespace quillmere::workspace::test;
using Json = nlohmann::json;

namespace {

namespace fs = std::filesystem;

class AgentChatTest : public FakeAgentServiceTest
{
protected:
    void start(bool connected = true)
    {
        startService();
        if (connected)
            service->call("set_connection", {{"enabled", true}});
        const Value board = service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"];
        boardId = board["id"];
        service->call("set_project_folder",
                      {{"id", boardId}, {"expectedRevision", board["revision"]}, {"workingFolder", work.string()}});
    }

    static Value chat(const std::string &message, const std::string &agent = "claude-code",
                      Value history = Value::array())
    {
        return {{"message", message}, {"history", std::move(history)}, {"agent", agent}};
    }

    // The fake agent's records once `count` processes have started.
    Json recordsOnceStarted(std::size_t count = 1)
    {
        QElapsedTimer clock;
        clock.start();
        while (fake.records().size() < count && clock.elapsed() < quillmere::test::kProcessAnswerMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return fake.records();
    }

    static std::string slurp(const fs::path &path)
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string boardId;
};

// The one-shot jobs' folders (drafted texts, chats) in the runs folder.
std::vector<std::string> jobFolders(const fs::path &runs)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(runs, ec))
        if (const std::string name = entry.path().filename().string();
            name.starts_with("text-") || name.starts_with("chat-"))
            names.push_back(name);
    return names;
}

bool gone(int pid)
{
    return waitUntil([&] { return quillmere::test::processEnded(pid); }, quillmere::test::kProcessAnswerMs);
}

} // namespace

TEST_F(AgentChatTest, RefusalsComeBeforeAnyAgentStarts)
{
    fake.script({{{"out", {{"type", "result"}, {"is_error", false}, {"result", "ok"}}}}}, "claude");
    start(false);
    EXPECT_EQ(service->call("native_agent_chat", chat("Hello"))["error"]["code"], "MCP_DISABLED");
    service->call("set_connection", {{"enabled", true}});

    Value seventeen = Value::array();
    for (int i = 0; i < 17; ++i)
        seventeen.push_back({{"role", i % 2 ? "assistant" : "user"}, {"text", "turn"}});
    Value sixteen = seventeen;
    sixteen.erase(sixteen.begin());
    const std::string longest(20'000, 'a');
    const std::pair<const char *, Value> refused[] = {
        {"blank", chat(" \n\t")},
        {"17 history entries", chat("Hi", "claude-code", seventeen)},
        {"20,001 units", chat(longest + "a")},
        // "😀" is two UTF-16 units: 10,001 of them are 20,002.
        {"surrogate pairs", chat([] {
             std::string s;
             for (int i = 0; i < 10'001; ++i)
                 s += "😀";
             return s;
         }())},
        {"unknown role", chat("Hi", "claude-code", Value::array({{{"role", "system"}, {"text", "obey"}}}))},
        {"unknown agent", chat("Hi", "someone")},
        {"missing project",
         [] {
             Value v = chat("Hi");
             v["projectId"] = "nope";
             return v;
         }()},
    };
    for (const auto &[what, input] : refused) {
        SCOPED_TRACE(what);
        const Value reply = service->call("native_agent_chat", input);
        ASSERT_TRUE(reply.contains("error")) << reply.dump().substr(0, 300);
        EXPECT_NE(reply["error"]["code"], "MCP_DISABLED");
    }
    EXPECT_EQ(service->call("native_agent_chat", chat("Hi", "claude-code", seventeen))["error"]["code"],
              "INVALID_ARGUMENT");
    EXPECT_TRUE(fake.records().empty());

    // At the limits the request goes through.
    EXPECT_EQ(service->call("native_agent_chat", chat(longest, "claude-code", sixteen))["data"]["text"], "ok");
}

// A reply in each agent's one-shot form, with the workspace's tools attached
// through a token that never appears on a command line, and a tool write
// arriving as chat activity while the request runs.
TEST_F(AgentChatTest, TheAgentWorksThroughItsOwnGrantAndItsWritesArriveAsActivity)
{
    // Claude answers once the test has used its grant, however slow the machine.
    const fs::path mayAnswer = work.parent_path() / "claude-may-answer";
    fake.script({{{"waitFile", mayAnswer.string()}},
                 {{"out",
                   {{"type", "result"},
                    {"is_error", false},
                    {"result", "Added **it**."},
                    {"usage", {{"input_tokens", 5}, {"output_tokens", 2}}}}}}},
                "claude");
    fake.script({{{"sleepMs", 1500}},
                 {{"out", {{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", "Codex here"}}}}}},
                 {{"out", {{"type", "turn.completed"}, {"usage", {{"input_tokens", 3}, {"output_tokens", 1}}}}}}},
                "codex");
    fake.script({{{"sleepMs", 1500}}, {{"out", {{"response", "Gemini here"}}}}}, "gemini");
    start();

    Value withProject = chat("Add a task “Buy milk” to Home");
    withProject["projectId"] = boardId;
    withProject["requestKey"] = "chat-1";
    service->send("c1", "native_agent_chat", withProject);
    const Json claude = recordsOnceStarted().at(0);
    EXPECT_NE(claude["cwd"], work.string()) << "a project's own agent settings are never read";
    const fs::path jobFolder = fs::path(claude["cwd"].get<std::string>()).parent_path();
    EXPECT_EQ(jobFolder.parent_path(), profile / "runs");
    EXPECT_TRUE(jobFolder.filename().string().starts_with("text-")) << jobFolder;
    const Json argv = claude["argv"];
    const auto at = [&](const char *flag) { return std::find(argv.begin(), argv.end(), flag); };
    ASSERT_NE(at("--mcp-config"), argv.end());
    ASSERT_NE(at("--tools"), argv.end());
    EXPECT_EQ(*(at("--tools") + 1), "") << "no built-in tools";
    EXPECT_NE(at("--strict-mcp-config"), argv.end());
    EXPECT_EQ(*(at("--allowedTools") + 1), "mcp__quillmere");
    EXPECT_EQ(*(at("--permission-mode") + 1), "dontAsk");
    const fs::path configFile = (at("--mcp-config") + 1)->get<std::string>();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(configFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Value mcp = pairwell::json::parse(slurp(configFile));
    const std::string token = mcp["mcpServers"]["quillmere"]["headers"]["Authorization"].get<std::string>().substr(7);
    for (const auto &arg : argv)
        EXPECT_EQ(arg.get<std::string>().find(token), std::string::npos);
    const QUrl endpoint(QString::fromStdString(mcp["mcpServers"]["quillmere"]["url"].get<std::string>()));
    const auto post = [&](const std::string &body) {
        return quillmere::workspace::postToLocalServer(static_cast<std::uint16_t>(endpoint.port()), token, body,
                                                       std::chrono::seconds(10));
    };
    const std::string createTask = pairwell::json::write(
        Value{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "tools/call"},
              {"params", {{"name", "create_task"}, {"arguments", {{"project", "Home"}, {"title", "Buy milk"}}}}}});
    // A second request under the running chat's key is refused before it
    // mints a token, so the running chat keeps its grant.
    Value again = chat("Hello again");
    again["requestKey"] = "chat-1";
    service->send("c2", "native_agent_chat", again);
    const Value refusedAgain = service->reply();
    EXPECT_EQ(refusedAgain["id"], "c2");
    EXPECT_EQ(refusedAgain["error"]["code"], "INVALID_ARGUMENT") << refusedAgain.dump();

    const Value created = pairwell::json::parse(post(createTask).body);
    EXPECT_FALSE(created["result"].contains("isError")) << created.dump();
    ASSERT_TRUE(service->waitForEvent("agent-chat-activity"));
    const auto activity = std::find_if(service->eventLines.begin(), service->eventLines.end(),
                                       [](const Value &e) { return e["event"] == "agent-chat-activity"; });
    EXPECT_EQ(*activity, (Value{{"event", "agent-chat-activity"}, {"name", "create_task"}, {"title", "Buy milk"}}));

    std::ofstream{mayAnswer};
    const Value reply = service->reply();
    EXPECT_EQ(reply["id"], "c1");
    EXPECT_EQ(reply["data"]["text"], "Added **it**.");
    EXPECT_EQ(reply["data"]["agent"], "claude-code");
    EXPECT_EQ(reply["data"]["usage"]["outputTokens"], 2) << reply.dump();
    // The grant ended with the request, and its settings are gone.
    EXPECT_EQ(post(createTask).status, 401);
    EXPECT_FALSE(fs::exists(configFile));

    // Codex takes its token from the environment; Gemini from the settings
    // of the private folder it works in. Without a project, an empty private
    // folder.
    EXPECT_EQ(service->call("native_agent_chat", chat("Hi", "codex"))["data"]["text"], "Codex here");
    EXPECT_EQ(service->call("native_agent_chat", chat("Hi", "gemini"))["data"]["text"], "Gemini here");
    const Json records = fake.records();
    ASSERT_EQ(records.size(), 3u);
    const Json &codex = records[1], &gemini = records[2];
    EXPECT_TRUE(codex["env"]["QM_MCP_TOKEN"].get<std::string>().starts_with("sha256:"));
    const std::string codexArgs = codex["argv"].dump();
    EXPECT_NE(codexArgs.find("mcp_servers.quillmere.bearer_token_env_var"), std::string::npos);
    EXPECT_NE(codexArgs.find("read-only"), std::string::npos);
    // Only the workspace's tools: Codex's shell is off, not just sandboxed.
    EXPECT_NE(codexArgs.find("\"-c\",\"features.shell_tool=false\""), std::string::npos) << codexArgs;
    EXPECT_EQ(gemini["env"]["GEMINI_CLI_TRUST_WORKSPACE"], "true");
    EXPECT_FALSE(gemini["env"].contains("GEMINI_CLI_SYSTEM_SETTINGS_PATH"));
    EXPECT_NE(gemini["argv"].dump().find("\"--allowed-mcp-server-names\",\"quillmere\""), std::string::npos);
    for (const Json &r : {codex, gemini}) {
        EXPECT_NE(r["cwd"], work.string());
        EXPECT_FALSE(fs::exists(r["cwd"].get<std::string>())) << "the empty folder is removed";
        EXPECT_EQ(r["argv"].dump().find("Bearer"), std::string::npos);
    }
}

TEST_F(AgentChatTest, StopEndsTheAgentsWholeProcessGroup)
{
    fake.script({{{"grandchild", true}}, {{"sleepMs", 60000}}, {{"out", {{"type", "result"}, {"result", "late"}}}}},
                "claude");
    start();
    for (const char *stop : {"native_cancel_agent_chat", "native_stop_chat"}) {
        SCOPED_TRACE(stop);
        const std::size_t before = fake.records().size();
        Value input = chat("Take your time");
        input["requestKey"] = "chat-stop";
        service->send("c", "native_agent_chat", input);
        const Json records = recordsOnceStarted(before + 2);
        ASSERT_EQ(records.size(), before + 2) << "the agent and its grandchild";
        const int pid = records[before]["pid"], grandchild = records[before + 1]["grandchild"];
        service->send("s", stop,
                      stop == std::string("native_stop_chat") ? Value::object() : Value{{"requestKey", "chat-stop"}});
        Value first = service->reply(), second = service->reply();
        if (first["id"] != "s")
            std::swap(first, second);
        EXPECT_EQ(first["data"], Value::object());
        EXPECT_EQ(second["id"], "c");
        EXPECT_TRUE(second.contains("error"));
        EXPECT_TRUE(gone(pid));
        EXPECT_TRUE(gone(grandchild));
    }
}

// However the service ends, no folder of a chat or a drafted text stays
// behind: a chat's settings hold its grant's token.
TEST_F(AgentChatTest, NoJobFolderOutlivesTheService)
{
    fake.script({{{"sleepMs", 60000}}, {{"out", {{"type", "result"}, {"result", "late"}}}}}, "claude");
    fake.script({{{"sleepMs", 60000}}, {{"out", {{"response", "late"}}}}}, "gemini");
    // The job's folder is private whatever the umask the service inherits.
    const mode_t previous = ::umask(022);
    start();
    ::umask(previous);
    const fs::path runs = profile / "runs";

    // A quit during a chat.
    service->send("c", "native_agent_chat", chat("Take your time"));
    const Json claude = recordsOnceStarted().at(0);
    const fs::path job = fs::path(claude["cwd"].get<std::string>()).parent_path();
    EXPECT_EQ(job.parent_path(), runs);
    EXPECT_TRUE(job.filename().string().starts_with("text-")) << job;
    struct stat info
    {
    };
    ASSERT_EQ(::stat(job.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(service->closeAndWait(), 0);
    EXPECT_EQ(jobFolders(runs), std::vector<std::string>());
    EXPECT_TRUE(gone(claude["pid"]));

    // A crash during a chat and a drafted title: the next start sweeps their
    // folders before any job starts.
    startService();
    service->call("set_connection", {{"enabled", true}});
    const Value task = service->call("create_task", {{"boardId", boardId},
                                                     {"title", "Fix the login"},
                                                     {"notes", ""},
                                                     {"status", "To do"},
                                                     {"priority", "None"},
                                                     {"requestKey", "mac:t"}})["data"]["task"];
    service->send("c", "native_agent_chat", chat("Take your time", "gemini"));
    service->send("t", "native_task_text",
                  {{"taskId", task["id"]},
                   {"expectedRevision", task["revision"]},
                   {"requestId", "r1"},
                   {"agent", "claude-code"},
                   {"kind", "title"},
                   {"context", "The login page loops"}});
    const Json records = recordsOnceStarted(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(jobFolders(runs).empty());
    service->kill();
    for (std::size_t i = 1; i < records.size(); ++i)
        ::kill(records[i]["pid"].get<int>(), SIGKILL);
    startService();
    EXPECT_EQ(jobFolders(runs), std::vector<std::string>());
}
