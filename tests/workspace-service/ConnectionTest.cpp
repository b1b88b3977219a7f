// The local agent connection: its server on real sockets, the settings
// operations, and the executable with its stdio relay.
#include "service/records/Agent.h"
#include "service/records/AgentSetupRecords.h"
#include "tests/support/Deadlines.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/McpRelay.h"
#include "workspace-service/ServiceLock.h"

#include <QProcess>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;
namespace json = pairwell::json;

namespace {

struct RawReply
{
    int status = 0;
    std::string body;
};

// One request written byte for byte, read until the server closes.
RawReply rawHttp(std::uint16_t port, const std::string &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    RawReply reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string raw;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            raw.append(buffer, std::size_t(n));
        if (raw.size() > 12)
            reply.status = std::stoi(raw.substr(9, 3));
        if (const auto end = raw.find("\r\n\r\n"); end != std::string::npos)
            reply.body = raw.substr(end + 4);
    }
    ::close(fd);
    return reply;
}

std::string postRequest(std::uint16_t port, const std::string &headers, const std::string &body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers
           + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::uint16_t portOf(const Value &connection)
{
    const auto endpoint = connection.at("endpoint").get<std::string>();
    return std::uint16_t(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
}

std::string slurp(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned modeOf(const std::filesystem::path &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// An MCP client over the connection file, as agent clients configured for HTTP are.
class McpClient
{
public:
    explicit McpClient(const std::filesystem::path &profile) : m_file(*readConnectionFile(profile)) {}

    Value request(const std::string &method, const Value &params = Value::object())
    {
        const auto reply = postToLocalServer(
            *m_file.port, m_file.key,
            json::write(Value{{"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}}),
            std::chrono::seconds(10));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return json::parse(reply.body);
    }

    // The tool's own answer, decoded from its text; `isError` says whether it failed.
    Value tool(const std::string &name, const Value &arguments, bool *isError = nullptr)
    {
        const Value result = request("tools/call", {{"name", name}, {"arguments", arguments}})["result"];
        if (isError)
            *isError = result.value("isError", false);
        else
            EXPECT_FALSE(result.value("isError", false)) << result.dump();
        const std::string text = result["content"][0]["text"];
        try {
            return json::parse(text);
        } catch (const std::exception &) {
            return text;
        }
    }

    ConnectionFile file() const { return m_file; }

private:
    ConnectionFile m_file;
    int m_id = 0;
};

class AgentConnectionTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        connection = ok("set_connection", {{"enabled", true}});
        ASSERT_TRUE(connection["running"].get<bool>()) << connection.dump();
        port = portOf(connection);
    }

    Value connection;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(AgentConnectionTest, ServerAnswersOnlyLocalClientsWithTheKey)
{
    const std::string key = readConnectionFile(profile)->key;
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string auth = "Authorization: Bearer " + key + "\r\n";
    const std::string p = std::to_string(port);
    const struct
    {
        std::string request;
        int status;
        const char *why;
    } cases[] = {
        {postRequest(port, "", ping), 401, "no key"},
        {postRequest(port, "Authorization: Bearer " + std::string(64, '0') + "\r\n", ping), 401, "a wrong key"},
        {postRequest(port, "Authorization: Bearer " + key.substr(0, 63) + "\r\n", ping), 401, "a shortened key"},
        {postRequest(port, auth + "Origin: http://example.com\r\n", ping), 403, "a browser page"},
        {"POST /mcp HTTP/1.1\r\nHost: attacker.example:" + p + "\r\n" + auth
             + "Content-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping,
         403, "a rebound DNS name"},
        {"POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: 2\r\n\r\n{}", 403, "no Host"},
        {"GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "\r\n", 405, "a stream request"},
        {"POST /other HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "Content-Length: 2\r\n\r\n{}", 404,
         "another path"},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "\r\n", 411, "no length"},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n", 411,
         "a chunked body"},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "Content-Length: 5000000\r\n\r\n", 413,
         "a body over the cap"},
        {postRequest(port, auth, "{not json"), 400, "a body that is not JSON"},
        {"POST /mcp HTTP/1.0\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "Content-Length: " + std::to_string(ping.size())
             + "\r\n\r\n" + ping,
         400, "HTTP/1.0"},
        {postRequest(port, auth, ping), 200, "the key"},
        {postRequest(port, "Authorization: bearer " + key + "\r\n", ping), 200, "the scheme in lower case"},
        {postRequest(port, "Authorization: BEARER  " + key + "\r\n", ping), 200, "in capitals, two spaces before"},
        {postRequest(port, "Authorization: Bearer" + key + "\r\n", ping), 401, "no space after the scheme"},
        {postRequest(port, "Authorization: Basic " + key + "\r\n", ping), 401, "another scheme"},
        {"POST /mcp HTTP/1.1\r\nHost: LOCALHOST:" + p + "\r\n" + auth
             + "Connection: close\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping,
         200, "localhost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(rawHttp(port, c.request).status, c.status);
    }
    // Two requests on one connection are both answered, in order.
    const std::string first = R"({"jsonrpc":"2.0","id":"a","method":"ping"})";
    const RawReply both =
        rawHttp(port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth + "Content-Length: "
                          + std::to_string(first.size()) + "\r\n\r\n" + first + postRequest(port, auth, ping));
    EXPECT_EQ(both.status, 200);
    EXPECT_NE(both.body.find(R"("id":"a")"), std::string::npos);
    EXPECT_NE(both.body.find(R"("id":1)"), std::string::npos);
}

// 200,000 levels once overflowed the server's stack; the limit refuses them
// before a value is built, and the server goes on answering.
TEST_F(AgentConnectionTest, DeeplyNestedBodiesAreRefused)
{
    const std::string auth = "Authorization: Bearer " + readConnectionFile(profile)->key + "\r\n";
    const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_projects",)"
                             R"("arguments":)"
                             + std::string(200'000, '[') + std::string(200'000, ']') + "}}";
    const RawReply refused = rawHttp(port, postRequest(port, auth, deep));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(json::parse(refused.body)["error"]["code"], -32700);
    EXPECT_EQ(rawHttp(port, postRequest(port, auth, R"({"jsonrpc":"2.0","id":2,"method":"ping"})")).status, 200);
}

TEST_F(AgentConnectionTest, SpeaksMcpOnTheWorkspaceOperations)
{
    McpClient mcp(profile);
    const struct
    {
        const char *asked;
        const char *answered;
    } versions[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"1999-01-01", "2025-06-18"}};
    for (const auto &v : versions) {
        const Value init = mcp.request("initialize", {{"protocolVersion", v.asked}, {"capabilities", Value::object()}});
        EXPECT_EQ(init["result"]["protocolVersion"], v.answered);
        EXPECT_EQ(init["result"]["capabilities"], Value({{"tools", Value::object()}}));
        EXPECT_EQ(init["result"]["serverInfo"]["name"], "quillmere");
    }
    const auto file = mcp.file();
    const auto note = postToLocalServer(
        *file.port, file.key, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::chrono::seconds(5));
    EXPECT_EQ(note.status, 202);
    EXPECT_EQ(note.body, "");
    EXPECT_EQ(mcp.request("ping")["result"], Value::object());
    EXPECT_EQ(mcp.request("resources/list")["error"]["code"], -32601);
    EXPECT_EQ(mcp.request("tools/call", {{"name", "drop_tables"}})["error"]["code"], -32602);
    std::vector<std::string> names;
    const Value listed = mcp.request("tools/list");
    for (const auto &tool : listed["result"]["tools"]) {
        names.push_back(tool["name"]);
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"list_projects", "list_tasks", "get_task", "create_task", "update_task",
                                               "add_comment", "list_productivity_skills", "get_productivity_skill"}));

    const std::string home = board("Home");
    task(home, "Existing");
    EXPECT_EQ(mcp.tool("list_projects", {})["projects"][0], Value({{"id", home}, {"name", "Home"}, {"taskCount", 1}}));
    const Value created =
        mcp.tool("create_task", {{"project", "home"}, {"title", "From the agent"}, {"priority", "High"}});
    const std::string id = created["task"]["id"];
    EXPECT_EQ(created["task"]["status"], "To do");
    EXPECT_EQ(findTask(id)["priority"], "High");
    EXPECT_EQ(ok("get_task_history", {{"id", id}})["entries"][0]["origin"], "Agent connection");

    // Keys are found whatever their case and padding.
    const Value read = mcp.tool("get_task", {{"task", "hom-2"}});
    EXPECT_EQ(read["id"], id);
    EXPECT_EQ(read["project"], "Home");
    const Value moved = mcp.tool("update_task", {{"task", id}, {"title", "Renamed"}, {"status", "Done"}});
    EXPECT_EQ(moved["task"]["title"], "Renamed");
    EXPECT_EQ(moved["task"]["status"], "Done");
    mcp.tool("add_comment", {{"task", "HOM-002"}, {"text", "Looked at it"}});
    EXPECT_EQ(ok("list_task_comments", {{"taskId", id}})["comments"][0]["text"], "Looked at it");
    EXPECT_EQ(mcp.tool("list_tasks", {{"project", home}, {"status", "Done"}})["tasks"].size(), 1u);
    const struct
    {
        Value arguments;
        std::vector<std::string> titles;
    } lists[] = {
        {{{"priority", "High"}}, {"Renamed"}},
        {{{"text", "  RENAMED\thom-002 "}}, {"Renamed"}}, // every word, in the title or the key, any case
        {{{"text", "existing renamed"}}, {}},
        {{{"text", "exist"}, {"priority", "None"}}, {"Existing"}},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.arguments.dump());
        std::vector<std::string> titles;
        const Value listed = mcp.tool("list_tasks", l.arguments);
        for (const auto &t : listed["tasks"])
            titles.push_back(t["title"]);
        EXPECT_EQ(titles, l.titles);
    }

    const struct
    {
        const char *tool;
        Value arguments;
        const char *message;
    } refusals[] = {
        {"update_task", {{"task", id}, {"status", "Sent to agent"}}, "can’t be sent to an agent"},
        {"create_task", {{"project", "Nowhere"}, {"title", "x"}}, "no project “Nowhere”"},
        {"create_task", {{"project", home}, {"title", std::string(501, 'x')}}, "up to 500 characters"},
        {"get_task", {{"task", "HOM-99"}}, "no task “HOM-99”"},
        {"list_tasks", {{"status", "Later"}}, "must be one of"},
        {"list_tasks", {{"priority", "Soon"}}, "must be one of"},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.tool);
        bool isError = false;
        const Value text = mcp.tool(r.tool, r.arguments, &isError);
        EXPECT_TRUE(isError);
        EXPECT_NE(text.get<std::string>().find(r.message), std::string::npos) << text;
    }
    EXPECT_EQ(snapshot()["tasks"].size(), 2u);
}

TEST_F(AgentConnectionTest, ProjectConnectionKeepsWhatTheFolderHad)
{
    const auto folder = profile.parent_path() / "project";
    std::filesystem::create_directories(folder);
    const auto file = folder / ".mcp.json";
    {
        std::ofstream(file) << R"({"mcpServers":{"other":{"command":"x"}},"note":1})";
    }
    const auto prepared = json::decodeAs<quillmere::ProjectSetup>(ok("native_prepare_project", {{"path", folder}}));
    EXPECT_FALSE(prepared.replacing);
    EXPECT_EQ(ok("native_write_project", {{"id", prepared.id}}), Value::object());
    const Value written = json::parse(slurp(file));
    EXPECT_EQ(written["mcpServers"]["other"], Value({{"command", "x"}}));
    EXPECT_EQ(written["note"], 1);
    EXPECT_EQ(written["mcpServers"]["quillmere"]["args"][0], "--mcp-stdio");
    EXPECT_EQ(written["mcpServers"]["quillmere"]["args"][1], profile.string());
    // The id is spent.
    EXPECT_EQ(error("native_write_project", {{"id", prepared.id}})["code"], "NOT_FOUND");

    // A second time it replaces its own entry; edits made meanwhile are never overwritten.
    const auto again = json::decodeAs<quillmere::ProjectSetup>(ok("native_prepare_project", {{"path", folder}}));
    EXPECT_TRUE(again.replacing);
    {
        std::ofstream(file) << R"({"mcpServers":{}})";
    }
    EXPECT_EQ(error("native_write_project", {{"id", again.id}})["code"], "CONFLICT");
    EXPECT_EQ(slurp(file), R"({"mcpServers":{}})");

    for (const char *broken : {"{not json", "[1]", R"({"mcpServers":[]})"}) {
        SCOPED_TRACE(broken);
        {
            std::ofstream(file) << broken;
        }
        EXPECT_EQ(error("native_prepare_project", {{"path", folder}})["code"], "INVALID_ARGUMENT");
        EXPECT_EQ(slurp(file), broken);
    }
    for (const std::string &bad :
         std::vector<std::string>{"relative/path", (folder / "missing").string(), file.string()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error("native_prepare_project", {{"path", bad}})["code"], "INVALID_ARGUMENT");
    }
    std::vector<std::string> leftovers;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        leftovers.push_back(entry.path().filename());
    EXPECT_EQ(leftovers, std::vector<std::string>{".mcp.json"}); // no temporary files behind
}

TEST_F(AgentConnectionTest, ExtensionIsAZipNamingTheStdioServer)
{
    const auto path = profile.parent_path() / "Quillmere.mcpb";
    EXPECT_EQ(ok("native_save_extension", {{"path", path}}), Value({{"path", path}}));
    QProcess unzip;
    unzip.start("unzip", {"-t", QString::fromStdString(path.string())});
    ASSERT_TRUE(unzip.waitForFinished(quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    unzip.start("unzip", {"-p", QString::fromStdString(path.string()), "manifest.json"});
    ASSERT_TRUE(unzip.waitForFinished(quillmere::test::kProcessAnswerMs));
    const Value manifest = json::parse(unzip.readAllStandardOutput().toStdString());
    EXPECT_EQ(manifest["server"]["mcp_config"]["args"], Value({"--mcp-stdio", profile.string()}));
    EXPECT_EQ(error("native_save_extension", {{"path", (profile / "no" / "x.mcpb").string()}})["code"],
              "INVALID_ARGUMENT");
    const auto bare = profile.parent_path() / "Bare";
    EXPECT_EQ(ok("native_save_extension", {{"path", bare}}), Value({{"path", bare.string() + ".mcpb"}}))
        << "the suffix is added when missing";
}

TEST_F(AgentConnectionTest, SkillsInstallUnderTheHomeFolder)
{
    const auto home = homeFolder();
    const struct
    {
        const char *agent;
        const char *label;
        std::filesystem::path file;
    } agents[] = {{"claude-code", "~/.claude/skills", home / ".claude/skills/quillmere-mcp/SKILL.md"},
                  {"codex", "~/.agents/skills", home / ".agents/skills/quillmere-mcp/SKILL.md"}};
    // The app's own skill comes last, after the maker's skills.
    const auto appSkill = [&](const char *agent) {
        const auto status =
            json::decodeAs<quillmere::SkillInstallStatus>(ok("productivity_skill_status", {{"agent", agent}}));
        EXPECT_EQ(status.present.back().id, "quillmere-mcp");
        return std::pair{status.pathLabel, status.present.back().present};
    };
    for (const auto &a : agents) {
        SCOPED_TRACE(a.agent);
        std::filesystem::remove_all(a.file.parent_path());
        EXPECT_EQ(appSkill(a.agent), (std::pair{std::string(a.label), false}));
        const auto receipt = [&] {
            return json::decodeAs<quillmere::SkillInstallReceipt>(
                ok("install_productivity_skills", {{"agent", a.agent}, {"id", "quillmere-mcp"}}));
        };
        EXPECT_EQ(receipt().outcomes.at(0).status, "installed");
        EXPECT_EQ(receipt().outcomes.at(0).status, "installed") << "refreshed in place";
        EXPECT_TRUE(slurp(a.file).starts_with("---\nname: quillmere-mcp\ndescription: "));
        EXPECT_TRUE(appSkill(a.agent).second);
    }
    // Codex and Gemini share one folder.
    EXPECT_TRUE(appSkill("gemini").second);
    const auto other = json::decodeAs<quillmere::SkillInstallReceipt>(
        ok("install_productivity_skills", {{"agent", "codex"}, {"id", "other-skill"}}));
    EXPECT_EQ(other.outcomes.at(0).status, "failed");
    EXPECT_TRUE(other.outcomes.at(0).message.has_value());
    EXPECT_EQ(error("productivity_skill_status", {{"agent", "claude"}})["code"], "INVALID_ARGUMENT");
}

// The prompt "Copy MCP prompt" copies works: the skills are read over the
// connection, the app's own skill not among them.
TEST_F(AgentConnectionTest, TheProductivitySkillsAreReadOverTheConnection)
{
    McpClient client(profile);
    const Value skills = client.tool("list_productivity_skills", Value::object())["skills"];
    EXPECT_EQ(skills, ok("list_productivity_skills")["skills"]);
    ASSERT_FALSE(skills.empty());
    const std::string id = skills[0]["id"];
    const Value skill = client.tool("get_productivity_skill", {{"id", id}});
    EXPECT_EQ(skill["title"], skills[0]["title"]);
    EXPECT_TRUE(skill["text"].get<std::string>().starts_with("---\nname: " + id + "\n")) << skill.dump();
    for (const char *other : {"quillmere-mcp", "../skills/", "no-such-skill"}) {
        SCOPED_TRACE(other);
        bool failed = false;
        client.tool("get_productivity_skill", {{"id", other}}, &failed);
        EXPECT_TRUE(failed);
    }
}

// The key goes only to a loopback listener of this user: after a crash the
// port named in the connection file may belong to someone else.
TEST(LocalListener, OwnerIsReadFromTheLoopbackListenRow)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
        "   1: 0100007F:2710 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
        "   2: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3 1 0\n";
    const struct
    {
        std::uint16_t port;
        unsigned uid;
        std::optional<bool> owned;
    } cases[] = {
        {8080, 1000, true},          // our listener
        {8080, 0, false},            // another user's
        {10000, 1000, std::nullopt}, // a connection, not a listener
        {22, 0, std::nullopt},       // listening on every address, not loopback
        {9999, 1000, std::nullopt},  // nothing there
    };
    for (const auto &c : cases)
        EXPECT_EQ(loopbackListenerOwnedBy(table, c.port, c.uid), c.owned) << c.port << " for " << c.uid;
}

TEST_F(AgentConnectionTest, ClientSetupTextsQuoteEveryPath)
{
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string quotedProfile = shellQuoted(profile.string());
    const struct
    {
        const char *client;
        std::string command;
    } clients[] = {
        {"claude-code",
         "claude mcp add --scope project quillmere -- " + shellQuoted(exe) + " --mcp-stdio " + quotedProfile},
        {"codex", "codex mcp add quillmere -- " + shellQuoted(exe) + " --mcp-stdio " + quotedProfile},
        {"gemini", "gemini mcp add --scope project quillmere -- " + shellQuoted(exe) + " --mcp-stdio " + quotedProfile},
    };
    for (const auto &c : clients)
        EXPECT_EQ(ok("copy_terminal_setup", {{"client", c.client}})["value"], c.command) << c.client;
    EXPECT_EQ(shellQuoted("/a b/it's"), "'/a b/it'\\''s'");
    EXPECT_EQ(error("copy_terminal_setup", {{"client", "claude"}})["message"],
              "Claude chat has no terminal command. Save the Claude extension instead.");

    const Value stdio = json::parse(ok("client_configuration", {{"transport", "stdio"}})["value"].get<std::string>());
    EXPECT_EQ(stdio, Value({{"mcpServers",
                             {{"quillmere", {{"command", exe}, {"args", {"--mcp-stdio", profile.string()}}}}}}}));
    const Value http = json::parse(ok("client_configuration", {{"transport", "http"}})["value"].get<std::string>());
    EXPECT_EQ(http["mcpServers"]["quillmere"]["url"], connection["endpoint"]);
    EXPECT_EQ(http["mcpServers"]["quillmere"]["headers"]["Authorization"],
              "Bearer " + readConnectionFile(profile)->key);
    EXPECT_EQ(error("client_configuration", {{"transport", "sse"}})["code"], "INVALID_ARGUMENT");

    const auto fields = json::decodeAs<std::vector<quillmere::SetupField>>(ok("agent_setup_fields"));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].value, "quillmere");
    EXPECT_EQ(fields[1].value, exe);
    EXPECT_EQ(fields[3].value, profile.string());
}

// The executable: the switch, the key, the test, agents' changes reaching
// the app, and the stdio relay.
class ConnectionProcessTest : public ServiceProcessTest
{
};

namespace {

bool ready(ServiceProcess &p)
{
    return p.call("snapshot")["data"]["agentConnectionReady"].get<bool>();
}

// `quillmere-service --mcp-stdio <profile>`, as an agent client starts it;
// it starts `application` when nothing listens (none: never).
class Relay
{
public:
    explicit Relay(const std::filesystem::path &profile, const std::filesystem::path &application = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLMERE_RELAY_APP"), QString::fromStdString(application.string()));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(QUILLMERE_SERVICE_EXE),
                        {QStringLiteral("--mcp-stdio"), QString::fromStdString(profile.string())});
        EXPECT_TRUE(m_process.waitForStarted(quillmere::test::kProcessAnswerMs));
    }
    ~Relay()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    void send(const std::string &line)
    {
        m_process.write((line + "\n").c_str());
        m_process.waitForBytesWritten(10000);
    }
    Value next()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(quillmere::test::kProcessAnswerMs))
                return nullptr;
        return json::parse(m_process.readLine().toStdString());
    }

private:
    QProcess m_process;
};

} // namespace

TEST_F(ConnectionProcessTest, SwitchKeyAndTestThroughTheExecutable)
{
    std::uint16_t port = 0;
    std::string oldKey;
    {
        ServiceProcess p(profile);
        EXPECT_FALSE(ready(p));
        EXPECT_EQ(p.call("native_test_connection")["error"]["message"], "The local connection isn’t running.");
        const Value on = p.call("set_connection", {{"enabled", true}})["data"];
        const auto record = json::decodeAs<quillmere::Connection>(on);
        EXPECT_TRUE(record.enabled && record.running);
        EXPECT_EQ(record.error, "");
        EXPECT_EQ(record.configFile, (profile / "mcp" / "connection.json").string());
        port = portOf(on);
        EXPECT_TRUE(ready(p));
        EXPECT_EQ(p.call("native_test_connection")["data"], Value::object());
        EXPECT_EQ(modeOf(profile / "mcp"), 0700u);
        EXPECT_EQ(modeOf(profile / "mcp" / "connection.json"), 0600u);

        // An agent's change reaches the app as "changed" and shows in the next snapshot.
        const std::string home =
            p.call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
        p.events.clear();
        McpClient mcp(profile);
        mcp.tool("create_task", {{"project", home}, {"title", "Filed by an agent"}});
        EXPECT_TRUE(p.waitForEvent("changed"));
        EXPECT_EQ(p.call("snapshot")["data"]["tasks"][0]["title"], "Filed by an agent");

        oldKey = mcp.file().key;
        const Value reset = p.call("reset_connection_key")["data"];
        EXPECT_TRUE(reset["running"].get<bool>());
        const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        EXPECT_EQ(rawHttp(port, postRequest(port, "Authorization: Bearer " + oldKey + "\r\n", ping)).status, 401);
        EXPECT_EQ(McpClient(profile).request("ping")["result"], Value::object());
        EXPECT_EQ(p.call("native_test_connection")["data"], Value::object());
        EXPECT_EQ(p.closeAndWait(), 0);
    }
    {
        // The switch and the port outlive the process, so client configurations stay valid.
        ServiceProcess p(profile);
        EXPECT_TRUE(ready(p));
        EXPECT_EQ(portOf(p.call("connection_status")["data"]), port);
        EXPECT_NE(readConnectionFile(profile)->key, oldKey);
        p.events.clear();
        const Value off = p.call("set_connection", {{"enabled", false}})["data"];
        EXPECT_FALSE(off["enabled"].get<bool>() || off["running"].get<bool>());
        EXPECT_FALSE(off.contains("endpoint"));
        EXPECT_TRUE(p.waitForEvent("changed")) << "the window learns that agents are off";
        EXPECT_FALSE(ready(p));
        // Whoever asks (the phone, a stale window), sends wait for the connection.
        const std::string board =
            p.call("create_board", {{"name", "Send"}, {"requestKey", "mac:s"}})["data"]["board"]["id"];
        const Value refused = p.call("create_task", {{"boardId", board},
                                                     {"title", "Go"},
                                                     {"notes", ""},
                                                     {"status", "Sent to agent"},
                                                     {"priority", "None"},
                                                     {"issueType", "Issue"},
                                                     {"requestKey", "mac:t"}});
        EXPECT_EQ(refused["error"]["code"], "MCP_DISABLED");
        EXPECT_EQ(p.call("snapshot")["data"]["tasks"].size(), 1u) << "only the agent's task";
        EXPECT_EQ(p.call("native_test_connection")["error"]["message"], "The local connection isn’t running.");
        EXPECT_EQ(p.closeAndWait(), 0);
    }
    ServiceProcess p(profile);
    EXPECT_FALSE(ready(p));
}

TEST_F(ConnectionProcessTest, StdioRelayReachesTheRunningService)
{
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}})";
    const std::string notRunning = "Quillmere isn’t running. Open Quillmere and turn on its agent connection.";
    {
        Relay relay(profile);
        // A notification gets nothing back, so the first line answers the request after it.
        relay.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        relay.send(initialize);
        const Value reply = relay.next();
        EXPECT_EQ(reply["id"], 1);
        EXPECT_EQ(reply["error"]["message"], notRunning);
    }
    ServiceProcess p(profile);
    p.call("set_connection", {{"enabled", true}});
    p.call("create_board", {{"name", "Garden"}, {"requestKey", "mac:g"}});
    {
        Relay relay(profile);
        relay.send(initialize);
        EXPECT_EQ(relay.next()["result"]["serverInfo"]["name"], "quillmere");
        relay.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        relay.send(R"({"jsonrpc":"2.0","id":"two","method":"tools/call","params":{"name":"list_projects"}})");
        const Value listed = relay.next();
        EXPECT_EQ(listed["id"], "two");
        EXPECT_EQ(json::parse(listed["result"]["content"][0]["text"].get<std::string>())["projects"][0]["name"],
                  "Garden");
        relay.send("not json");
        EXPECT_EQ(relay.next()["error"]["code"], -32700);
        // Switched off while the client runs: the app is there, so nothing is started.
        p.call("set_connection", {{"enabled", false}});
        relay.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
        EXPECT_EQ(relay.next()["error"]["message"],
                  "Quillmere’s agent connection is off. Turn it on in Quillmere’s Settings.");
    }
}

namespace {

// A stand-in for the app: records its arguments and profile, says something
// on stdout (which must never reach the agent client), then runs `tail`.
std::filesystem::path fakeApplication(const std::filesystem::path &folder, const std::string &tail)
{
    const auto path = folder / "quillmere";
    {
        std::ofstream script(path);
        script << "#!/bin/sh\necho started\nsed -n 's/^SigIgn:\\t//p' /proc/$$/status > \""
               << (folder / "ignored").string() << "\"\nprintf '%s|%s' \"$*\" \"$QUILLMERE_PROFILE\" > \""
               << (folder / "started.tmp").string() << "\"\nmv \"" << (folder / "started.tmp").string() << "\" \""
               << (folder / "started").string() << "\"\n"
               << tail << "\n";
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

bool waitForFile(const std::filesystem::path &path, int ms = quillmere::test::kProcessAnswerMs)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (std::filesystem::exists(path))
            return true;
        ::usleep(20'000);
    }
    return false;
}

} // namespace

TEST_F(ConnectionProcessTest, RelayStartsTheAppWhenNothingListensAndSaysWhyItCouldNot)
{
    const auto folder = profile.parent_path();
    const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    // Only the last case waits for the relay to give up; the others end the
    // wait themselves, whenever a loaded machine gets to it.
    const struct
    {
        const char *why;
        const char *tail; // none: no app there
        std::chrono::milliseconds wait;
        const char *message;
    } cases[] = {
        {"no app at the path", nullptr, std::chrono::minutes(1),
         "Quillmere couldn’t be started (No such file or directory)."},
        {"the background mode fails", "exit 1", std::chrono::minutes(1),
         "Quillmere couldn’t be started. Open Quillmere"},
        {"the app starts without its connection", "exit 0", std::chrono::milliseconds(300),
         "its agent connection didn’t come on in time"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove(folder / "started");
        std::filesystem::remove(folder / "quillmere");
        const auto app = c.tail ? fakeApplication(folder, c.tail) : folder / "quillmere";
        McpRelay relay({.profile = profile, .application = app, .launchWait = c.wait});
        // A notification never starts it.
        EXPECT_EQ(relay.answer(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(folder / "started"));
        const Value reply = json::parse(relay.answer(ping).value_or("null"));
        EXPECT_EQ(reply["id"], 7);
        EXPECT_NE(reply["error"]["message"].get<std::string>().find(c.message), std::string::npos) << reply;
        // The relay may give up before the app got as far as saying it started.
        if (c.tail) {
            ASSERT_TRUE(waitForFile(folder / "started"));
            EXPECT_EQ(slurp(folder / "started"), "--background|" + profile.string());
        }
    }

    // A service holds the profile, so the app runs with its connection off:
    // starting it again would only wait in vain.
    std::filesystem::remove(folder / "started");
    EXPECT_FALSE(serviceHoldsProfile(profile));
    {
        auto lock = ServiceLock::take(profile);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(serviceHoldsProfile(profile));
        McpRelay relay({.profile = profile,
                        .application = fakeApplication(folder, "exit 0"),
                        .launchWait = std::chrono::milliseconds(300)});
        EXPECT_EQ(json::parse(*relay.answer(ping))["error"]["message"],
                  "Quillmere’s agent connection is off. Turn it on in Quillmere’s Settings.");
        EXPECT_FALSE(std::filesystem::exists(folder / "started"));
    }
    EXPECT_FALSE(serviceHoldsProfile(profile));
}

// The relay as agent clients start it: the app is started in its background
// mode, and the request that found nothing is answered once its service listens.
TEST_F(ConnectionProcessTest, StdioRelayStartsTheAppAndAnswersOnceItListens)
{
    {
        ServiceProcess p(profile);
        p.call("set_connection", {{"enabled", true}});
        p.call("create_board", {{"name", "Garden"}, {"requestKey", "mac:g"}});
        EXPECT_EQ(p.closeAndWait(), 0);
    }
    const auto folder = profile.parent_path();
    Relay relay(profile, fakeApplication(folder, "exit 0"));
    relay.send(R"({"jsonrpc":"2.0","id":"list","method":"tools/call","params":{"name":"list_projects"}})");
    ASSERT_TRUE(waitForFile(folder / "started"));
    EXPECT_EQ(slurp(folder / "started"), "--background|" + profile.string());
    // The relay ignores SIGPIPE; the app it starts, and the app's children, must not.
    EXPECT_EQ(std::stoull(slurp(folder / "ignored"), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
    // What the app's background mode would do: its service turns the stored connection on.
    ServiceProcess p(profile);
    const Value listed = relay.next();
    EXPECT_EQ(listed["id"], "list") << listed;
    EXPECT_EQ(json::parse(listed["result"]["content"][0]["text"].get<std::string>())["projects"][0]["name"], "Garden");
}

// The test takes the road of a client started with a command: the port and
// key of the connection file.
TEST_F(AgentConnectionTest, TheTestNamesTheStepThatFailed)
{
    const auto file = *readConnectionFile(profile);
    const auto path = connectionFilePath(profile);
    const struct
    {
        const char *why;
        std::optional<ConnectionFile> written;
        const char *message;
    } cases[] = {
        {"no file", std::nullopt,
         "The connection test failed to read the connection file: it’s missing or unreadable."},
        {"a stale port", ConnectionFile{.key = file.key, .port = std::uint16_t(port == 65535 ? 1 : port + 1)},
         "The connection test failed to read the connection file: it names another port than the one the "
         "connection listens on."},
        {"an earlier key", ConnectionFile{.key = std::string(64, 'a'), .port = port},
         "The connection test failed to read the connection file: it holds an earlier key."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove(path);
        if (c.written)
            writeConnectionFile(profile, *c.written);
        const Value failed = error("native_test_connection", Value::object());
        EXPECT_EQ(failed["code"], "SERVICE_ERROR");
        EXPECT_EQ(failed["message"], c.message);
    }
    // A new key writes the file again.
    ok("reset_connection_key");
    EXPECT_EQ(ok("native_test_connection"), Value::object());
}

// Each terminal command, run through a real POSIX shell, gives the CLI the
// words meant, whatever the profile folder is called.
TEST_F(ServiceTest, TerminalCommandsSplitBackIntoTheirWords)
{
    const auto root = profile.parent_path();
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char *name : {"with space", "it's", "say \"hi\"", "$HOME and `id`", "back\\slash", "semi;colon&",
                             "line\nbreak", "*?[glob]"}) {
        SCOPED_TRACE(name);
        profile = root / name;
        reopen();
        const struct
        {
            const char *client;
            std::vector<std::string> words;
        } clients[] = {
            {"claude-code", {"claude", "mcp", "add", "--scope", "project", "quillmere", "--"}},
            {"codex", {"codex", "mcp", "add", "quillmere", "--"}},
            {"gemini", {"gemini", "mcp", "add", "--scope", "project", "quillmere", "--"}},
        };
        for (auto c : clients) {
            const std::string command = ok("copy_terminal_setup", {{"client", c.client}})["value"];
            // The command's own words become printf's arguments, one per NUL.
            QProcess sh;
            sh.start("/bin/sh", {"-c", QString::fromStdString("printf '%s\\0' " + command)});
            ASSERT_TRUE(sh.waitForFinished(quillmere::test::kProcessAnswerMs));
            const std::string out = sh.readAllStandardOutput().toStdString();
            std::vector<std::string> words;
            for (std::size_t at = 0; at < out.size();) {
                const auto end = out.find('\0', at);
                words.push_back(out.substr(at, end - at));
                at = end + 1;
            }
            c.words.insert(c.words.end(), {exe, "--mcp-stdio", profile.string()});
            EXPECT_EQ(words, c.words) << command;
        }
    }
}

// The key is the secret of the direct HTTP configuration: that copy is the
// only place it leaves the connection file.
TEST_F(ConnectionProcessTest, TheKeyLeavesOnlyThroughTheHttpConfiguration)
{
    const auto folder = profile.parent_path() / "project";
    std::filesystem::create_directories(folder);
    ServiceProcess p(profile);
    std::string replies;
    const auto call = [&](const std::string &name, const Value &input = Value::object()) {
        const Value reply = p.call(name, input);
        EXPECT_FALSE(reply.contains("error")) << name << ": " << reply;
        replies += json::write(reply) + "\n";
        return reply.value("data", Value());
    };
    call("set_connection", {{"enabled", true}});
    call("connection_status");
    call("agent_setup_fields");
    call("client_configuration", {{"transport", "stdio"}});
    for (const char *client : {"claude-code", "codex", "gemini"})
        call("copy_terminal_setup", {{"client", client}});
    call("native_write_project", {{"id", call("native_prepare_project", {{"path", folder}})["id"]}});
    call("native_save_extension", {{"path", (folder / "Quillmere.mcpb").string()}});
    call("native_test_connection");
    call("snapshot");
    const std::string http = p.call("client_configuration", {{"transport", "http"}})["data"]["value"];
    call("set_connection", {{"enabled", false}});
    EXPECT_EQ(p.closeAndWait(), 0);

    const std::string key = readConnectionFile(profile)->key;
    ASSERT_EQ(key.size(), 64u);
    EXPECT_NE(http.find("Bearer " + key), std::string::npos);
    EXPECT_EQ(replies.find(key), std::string::npos);
    EXPECT_EQ(p.log().find(key), std::string::npos);
    // Every file written, the database and its journal included; only the
    // connection file holds it.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(profile.parent_path())) {
        if (!entry.is_regular_file() || entry.path() == connectionFilePath(profile))
            continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(slurp(entry.path()).find(key), std::string::npos);
    }
}
