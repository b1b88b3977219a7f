// Texts an agent drafts for a task through its one-shot form: the real
// service executable with the fake agent on its PATH.
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/FakeAgentService.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <vector>

using namespace quillmere::workspace::test;
using Json = nlohmann::json;
using quillmere::test::FakeAgent;

namespace {

class TaskTextTest : public FakeAgentServiceTest
{
protected:
    void start(std::optional<QProcessEnvironment> environment = std::nullopt)
    {
        startService(environment);
        const std::string board =
            service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
        task = service->call("create_task", {{"boardId", board},
                                             {"title", "Fix the login"},
                                             {"notes", ""},
                                             {"status", "To do"},
                                             {"priority", "None"},
                                             {"requestKey", "mac:t"}})["data"]["task"];
    }

    Value input(const std::string &agent, const std::string &requestId, const std::string &kind = "title")
    {
        return {{"taskId", task["id"]},   {"expectedRevision", task["revision"]},
                {"requestId", requestId}, {"agent", agent},
                {"kind", kind},           {"context", "The login page loops; ' $(rm -rf ~) \" — keep it short"}};
    }

    Value task;
};

} // namespace

// What the agent leaves behind in a session of its own, without the run
// marker and orphaned at once, ends with the job.
TEST_F(TaskTextTest, WhatTheAgentLeavesBehindEndsWithTheJob)
{
    fake.script(
        {{{"escape", true}}, {{"out", {{"type", "result"}, {"is_error", false}, {"result", "Fix login loop"}}}}},
        "claude");
    start();
    const Value answered = service->call("native_task_text", input("claude-code", "r1"));
    EXPECT_EQ(answered.value("data", Value()), (Value{{"text", "Fix login loop"}})) << answered.dump();
    std::vector<pid_t> escaped;
    for (const auto &record : fake.records())
        if (record.contains("escaped"))
            escaped.push_back(record["escaped"].get<pid_t>());
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_TRUE(
        waitUntil([&] { return quillmere::test::processEnded(escaped[0]); }, quillmere::test::kProcessAnswerMs));
}

TEST_F(TaskTextTest, EachAgentsOneShotFormDraftsTheTextFromThePromptOnStdin)
{
    fake.script({{{"out", {{"type", "result"}, {"is_error", false}, {"result", "Fix login loop"}}}}}, "claude");
    fake.script({{{"out", {{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", "A summary"}}}}}},
                 {{"out", {{"type", "turn.completed"}, {"usage", {{"input_tokens", 3}, {"output_tokens", 1}}}}}}},
                "codex");
    fake.script({{{"err", "{\"error\":{\"message\":\"Gemini API key is missing.\"}}"}}, {{"exit", 41}}}, "gemini");
    start();

    const Value claude = service->call("native_task_text", input("claude-code", "r1"));
    EXPECT_EQ(claude.value("data", Value()), (Value{{"text", "Fix login loop"}})) << claude.dump();
    const Value codex = service->call("native_task_text", input("codex", "r2", "summary"));
    EXPECT_EQ(codex.value("data", Value()), (Value{{"text", "A summary"}})) << codex.dump();
    const Value failed = service->call("native_task_text", input("gemini", "r3", "commit"));
    ASSERT_TRUE(failed.contains("error")) << failed.dump();
    EXPECT_EQ(failed["error"]["code"], "SERVICE_ERROR");

    const auto records = fake.records();
    ASSERT_EQ(records.size(), 3u);
    for (const auto &r : records) {
        // Never the project folder, whose own agent settings would start
        // programs: an empty folder of the job's own, gone with the job.
        const std::filesystem::path cwd = r["cwd"].get<std::string>();
        EXPECT_EQ(cwd.parent_path().parent_path(), profile / "runs") << cwd;
        EXPECT_TRUE(cwd.parent_path().filename().string().starts_with("text-")) << cwd;
        EXPECT_FALSE(std::filesystem::exists(cwd)) << "removed after the answer";
        for (const auto &arg : r["argv"])
            EXPECT_EQ(arg.get<std::string>().find("login page"), std::string::npos) << "the prompt is not an argument";
    }
    EXPECT_EQ(records[0]["protocol"], "claude-print");
    EXPECT_EQ(records[1]["protocol"], "codex-exec");

    // Refused before anything starts.
    Value stale = input("claude-code", "r4");
    stale["expectedRevision"] = 99;
    EXPECT_EQ(service->call("native_task_text", stale)["error"]["code"], "CONFLICT");
    EXPECT_EQ(service->call("native_task_text", input("claude-code", "r5", "poem"))["error"]["code"],
              "INVALID_ARGUMENT");
    EXPECT_EQ(fake.records().size(), 3u);
}

TEST_F(TaskTextTest, ACancelEndsTheAgentAndTheRequestAnswersAtOnce)
{
    // The agent sleeps ten minutes: an answer that waited for it could not
    // come within the bound below.
    fake.script({{{"sleepMs", 600'000}}, {{"out", {{"type", "result"}, {"result", "late"}}}}}, "claude");
    start();
    service->send("text-1", "native_task_text", input("claude-code", "r1"));
    // Wait for the agent to have started, then withdraw the request. The
    // event loop carries the request line to the service.
    ASSERT_TRUE(waitUntil([&] { return !fake.records().empty(); }, quillmere::test::kProcessAnswerMs));
    ASSERT_EQ(fake.records().size(), 1u);
    const int pid = fake.records()[0]["pid"];
    QElapsedTimer clock;
    clock.start();
    service->send("cancel-1", "native_cancel_task_text", {{"taskId", task["id"]}, {"requestId", "r1"}});
    Value first = service->reply();
    Value second = service->reply();
    if (first["id"] != "cancel-1")
        std::swap(first, second);
    EXPECT_EQ(first["data"], Value::object());
    EXPECT_EQ(second["id"], "text-1");
    EXPECT_EQ(second["error"]["message"], "The draft was withdrawn.");
    // Far above the moment a cancel takes, far below the agent's sleep.
    EXPECT_LT(clock.elapsed(), quillmere::test::kProcessAnswerMs);
    EXPECT_TRUE(waitUntil([&] { return quillmere::test::processEnded(pid); }, quillmere::test::kProcessAnswerMs))
        << "the agent's process is gone";
    // A cancel of a request that no longer runs is no error.
    EXPECT_EQ(service->call("native_cancel_task_text", {{"taskId", task["id"]}, {"requestId", "r1"}})["data"],
              Value::object());
}

// Codex works with a Codex folder of the job's own: what it keeps of the
// user's settings (their provider, not their servers) and a link to their
// login, gone with the job. Settings Quillmere cannot read are said, and
// nothing starts.
TEST_F(TaskTextTest, CodexWorksWithAFolderOfItsOwnHoldingWhatItKeepsOfTheUsers)
{
    const std::filesystem::path user = work.parent_path() / "user-codex";
    std::filesystem::create_directories(user);
    // A text going on beyond ASCII after a line-ending backslash is TOML
    // that toml++ 3.3.0 alone could not read without undefined behaviour.
    std::ofstream(user / "config.toml")
        << "model_provider = \"corp\"\ndeveloper_instructions = \"\"\"Un texte \\\n  \u00e9crit.\"\"\"\n"
           "[model_providers.corp]\nbase_url = \"http://gw\"\n[mcp_servers.files]\ncommand = \"files-server\"\n";
    std::ofstream(user / "auth.json") << "{}";
    fake.script({{{"sleepMs", 60000}}}, "codex");
    QProcessEnvironment env = fake.environment();
    env.insert("CODEX_HOME", QString::fromStdString(user.string()));
    start(env);

    service->send("text-1", "native_task_text", input("codex", "r1"));
    QElapsedTimer clock;
    clock.start();
    while (fake.records().empty() && clock.elapsed() < quillmere::test::kProcessAnswerMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(fake.records().size(), 1u);
    const std::filesystem::path home = fake.records()[0]["env"]["CODEX_HOME"].get<std::string>();
    EXPECT_EQ(home.parent_path().parent_path().parent_path(), profile / "runs") << home;
    std::ifstream in(home / "config.toml");
    const std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(kept.find("\"base_url\" = \"http://gw\""), std::string::npos) << kept;
    EXPECT_EQ(kept.find("files-server"), std::string::npos) << kept;
    EXPECT_EQ(std::filesystem::read_symlink(home / "auth.json"), user / "auth.json");
    service->send("cancel-1", "native_cancel_task_text", {{"taskId", task["id"]}, {"requestId", "r1"}});
    service->reply();
    service->reply();
    EXPECT_FALSE(std::filesystem::exists(home.parent_path().parent_path()));
    EXPECT_TRUE(std::filesystem::exists(user / "auth.json")) << "the login itself stays";

    const struct
    {
        const char *why;
        const char *toml;
    } unreadable[] = {
        {"not TOML", "model = "},
        // toml++ 3.3.0 asserts that a date-time's time starts with a digit.
        {"a time without a digit", "x = 1979-05-27T~7:32:00Z\n"},
    };
    for (const auto &c : unreadable) {
        SCOPED_TRACE(c.why);
        std::ofstream(user / "config.toml") << c.toml;
        const Value refused = service->call("native_task_text", input("codex", std::string("r-") + c.why));
        EXPECT_EQ(refused["error"]["code"], "SERVICE_ERROR") << refused.dump();
        EXPECT_NE(refused["error"]["message"].get<std::string>().find("couldn’t read your Codex settings ("
                                                                      + (user / "config.toml").string()
                                                                      + "): it isn’t valid TOML"),
                  std::string::npos)
            << refused.dump();
    }
    EXPECT_EQ(fake.records().size(), 1u) << "nothing started";
    // The service lives on.
    EXPECT_TRUE(service->call("list_task_comments", {{"taskId", task["id"]}}).contains("data"));
}

// An answer nested 100,000 deep is refused with a sentence, in each agent's
// one-shot form, and the service goes on.
TEST_F(TaskTextTest, AnAnswerNestedTooDeepIsRefusedWithASentence)
{
    const auto deep = [](Json line) { return Json{{"deepLine", {{"line", std::move(line)}}}}; };
    fake.script({deep({{"type", "result"}, {"is_error", false}, {"result", "{{deep}}"}})}, "claude");
    fake.script({deep({{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", "{{deep}}"}}}}),
                 {{"out", {{"type", "turn.completed"}, {"usage", {{"input_tokens", 3}, {"output_tokens", 1}}}}}}},
                "codex");
    fake.script({deep({{"response", "{{deep}}"}})}, "gemini");
    start();
    const std::pair<const char *, const char *> cases[] = {
        {"claude-code", "Claude Code"}, {"codex", "Codex"}, {"gemini", "Gemini"}};
    for (const auto &[agent, name] : cases) {
        SCOPED_TRACE(agent);
        const Value reply = service->call("native_task_text", input(agent, std::string("deep-") + agent));
        ASSERT_TRUE(reply.contains("error")) << reply.dump();
        EXPECT_EQ(reply["error"]["message"],
                  std::string(name) + " wrote an answer nested deeper than 64 levels, so it wasn’t read.");
    }
    EXPECT_TRUE(service->call("snapshot").contains("data"));
}

// The quick capture's draft: one one-shot answer of the default agent, read
// strictly, and null whenever there is nothing usable.
TEST_F(TaskTextTest, TheQuickCaptureDraftIsReadStrictlyAndNullWhenUnusable)
{
    const auto answer = [&](const std::string &text) {
        fake.script({{{"out", {{"type", "result"}, {"is_error", false}, {"result", text}}}}}, "claude");
    };
    answer("unused"); // the service learns the script's place when it starts
    start();
    const std::string board = task["boardId"];
    const Value idea{{"idea", "  the login page loops  "}, {"autoProject", true}, {"autoPriority", true}};

    // No agent connection: no agent starts.
    EXPECT_EQ(service->call("native_draft_task", idea).value("data", Value("absent")), Value()) << "null";
    EXPECT_TRUE(fake.records().empty());
    ASSERT_TRUE(service->call("set_connection", {{"enabled", true}})["data"]["running"].get<bool>());

    const struct
    {
        const char *why;
        std::string answer;
        Value expected;
    } cases[] = {
        {"a fenced object, an unknown project and a priority that is none dropped",
         "Here you go:\n```json\n{\"title\": \" Fix the login loop \", \"notes\": \"It loops.\", "
         "\"definitionOfDone\": \"Signing in works.\", \"projectId\": \"no-such-board\", \"priority\": \"Highest\", "
         "\"newProjectName\": \"\"}\n```",
         {{"title", "Fix the login loop"}, {"notes", "It loops."}, {"definitionOfDone", "Signing in works."}}},
        {"an existing project and a priority kept",
         R"({"title": "Fix it", "notes": "", "definitionOfDone": "Done", "projectId": ")" + board
             + R"(", "priority": "High", "newProjectName": "Web"})",
         {{"title", "Fix it"},
          {"notes", ""},
          {"definitionOfDone", "Done"},
          {"projectId", board},
          {"priority", "High"},
          {"newProjectName", "Web"}}},
        {"not JSON", "I couldn't do that.", nullptr},
        {"a required text missing", R"({"title": "Fix it", "notes": ""})", nullptr},
        {"a mistyped project", R"({"title": "x", "notes": "", "definitionOfDone": "", "projectId": 7})", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        answer(c.answer);
        const Value reply = service->call("native_draft_task", idea);
        ASSERT_TRUE(reply.contains("data")) << reply.dump();
        EXPECT_EQ(reply["data"], c.expected);
    }
    // A failing agent is no error either: the panel saves the idea itself.
    fake.script({{{"err", "boom"}}, {{"exit", 3}}}, "claude");
    EXPECT_EQ(service->call("native_draft_task", idea).value("data", Value("absent")), Value());

    const auto records = fake.records();
    ASSERT_EQ(records.size(), std::size(cases) + 1);
    for (const auto &r : records) {
        const std::filesystem::path cwd = r["cwd"].get<std::string>();
        EXPECT_EQ(cwd.parent_path(), profile / "runs") << "an empty folder of its own, not the project's";
        EXPECT_FALSE(std::filesystem::exists(cwd)) << "removed after the answer";
        for (const auto &arg : r["argv"])
            EXPECT_EQ(arg.get<std::string>().find("login page"), std::string::npos);
        // No built-in tool and no MCP server: only the idea reaches the agent.
        const auto argv = r["argv"].get<std::vector<std::string>>();
        const auto tools = std::find(argv.begin(), argv.end(), "--tools");
        ASSERT_NE(tools, argv.end()) << r.dump();
        ASSERT_NE(tools + 1, argv.end());
        EXPECT_EQ(tools[1], "");
        EXPECT_NE(std::find(argv.begin(), argv.end(), "--strict-mcp-config"), argv.end()) << r.dump();
    }
    EXPECT_EQ(service->call("native_draft_task",
                            {{"idea", " "}, {"autoProject", true}, {"autoPriority", true}})["error"]["code"],
              "INVALID_ARGUMENT");
}
