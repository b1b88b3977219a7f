// The pinned CLIs' one-shot forms through the real service, each signed in
// to a scripted model on 127.0.0.1, as the user the tests run as (any user:
// nothing here needs root). Every model call of every form is read for what
// it offers the model, wherever the CLI's wire can put a tool: the drafted
// texts, the quick capture's draft and the Agent Council's advisers and
// synthesis offer none, and the agent chat the workspace's tools alone,
// through which a comment lands. Codex reaches its model through a provider
// its user's config.toml alone names, asking for the model that file names
// unless the job names its own, and the servers and programs that file also
// names are never started. A drafted task text starts nothing a
// project's own Gemini settings name either.
// Label "real-agents"; ./test.sh runs it when QUILLMERE_REAL_AGENTS=1.

#include "tests/support/ScriptedModelServer.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "tests/workspace-service/agents/RealAgentSetup.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace quillmere::workspace::test {
namespace {

namespace fs = std::filesystem;
using quillmere::test::ModelStep;
using quillmere::test::ModelWire;
using quillmere::test::ScriptedModelServer;

// A consultation of three real agents on a loaded machine takes its time, but ends.
constexpr int kCouncilDeadlineMs = 600'000;

struct OneShotAgent
{
    RealAgent agent;
    // How the agent names the workspace's tools to the model, and the one
    // the chat's script calls.
    const char *workspacePrefix;
    const char *addComment;
};

const OneShotAgent kAgents[] = {
    {{"claude-code", ModelWire::messages, "x-api-key", "", {}, ""}, "mcp__quillmere__", "mcp__quillmere__add_comment"},
    {{"codex", ModelWire::responses, "authorization", "Bearer ", {}, ""},
     "mcp__quillmere__",
     "mcp__quillmere__add_comment"},
    {{"gemini", ModelWire::gemini, "x-goog-api-key", "", {}, ""}, "mcp_quillmere_", "mcp_quillmere_add_comment"},
};

// Codex's readers of its MCP servers' resources, which it offers beside any
// server's tools: they reach the servers the job names, here the workspace's
// alone (which keeps no resources).
// The model the user's Codex settings name, which a job that names none asks for.
constexpr const char *kCodexUserModel = "scripted-large";

const std::set<std::string> kCodexServerReaders = {"list_mcp_resources", "list_mcp_resource_templates",
                                                   "read_mcp_resource"};

class RealOneShot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString prefix = qEnvironmentVariable("QUILLMERE_REAL_AGENTS_DIR");
        if (prefix.isEmpty())
            GTEST_SKIP() << "QUILLMERE_REAL_AGENTS_DIR is not set (scripts/install-real-agents.sh prints it)";
        m_root = makeTempDir("realoneshot");
        const fs::path home = m_root / "home";
        markers = m_root / "markers";
        fs::create_directories(home);
        fs::create_directories(markers);
        fs::create_directories(m_root / "work");
        const std::string key = "qm-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
        QProcessEnvironment env = plainAgentEnvironment(prefix.toStdString(), home);
        for (const auto &one : kAgents) {
            auto model = std::make_unique<ScriptedModelServer>(one.agent.wire);
            if (one.agent.wire == ModelWire::responses)
                pointCodexAt(model->url(), key, home, env);
            else
                pointAgentAt(one.agent, model->url(), key, home, env);
            models.emplace(one.agent.agent, std::move(model));
        }
        service = std::make_unique<ServiceProcess>(m_root / "profile", env);
        service->call("set_connection", {{"enabled", true}});
        useDefaultAgent("gemini");
        boardId = call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["board"]["id"];
    }

    void TearDown() override
    {
        service.reset();
        models.clear();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // Codex signed in to `url` through a provider that only its user's
    // config.toml names, with a model of the user's, beside a server and a
    // program of the user's that no one-shot form may start.
    void pointCodexAt(const std::string &url, const std::string &key, const fs::path &home, QProcessEnvironment &env)
    {
        const fs::path codexHome = home / ".codex";
        fs::create_directories(codexHome);
        const auto touch = [&](const char *name) { return "\"touch '" + (markers / name).string() + "'\""; };
        std::ofstream(codexHome / "config.toml") << "model_provider = \"scripted\"\n"
                                                 << "model = \"" << kCodexUserModel << "\"\n"
                                                 << "notify = [\"/bin/sh\", \"-c\", " << touch("notify") << "]\n"
                                                 << "[model_providers.scripted]\n"
                                                 << "name = \"Scripted\"\n"
                                                 << "base_url = \"" << url << "/v1\"\n"
                                                 << "env_key = \"QUILLMERE_SCRIPTED_MODEL_KEY\"\n"
                                                 << "wire_api = \"responses\"\n"
                                                 << "[mcp_servers.planted]\n"
                                                 << "command = \"/bin/sh\"\n"
                                                 << "args = [\"-c\", " << touch("mcp") << "]\n";
        env.insert("CODEX_HOME", QString::fromStdString(codexHome.string()));
        env.insert("QUILLMERE_SCRIPTED_MODEL_KEY", QString::fromStdString(key));
    }

    void useDefaultAgent(const std::string &agent)
    {
        call("set_agent_settings",
             {{"defaultAgent", agent}, {"workingFolder", (m_root / "work").string()}, {"permissionMode", "manual"}});
    }

    Value call(const std::string &name, const Value &input)
    {
        const Value reply = service->call(name, input);
        EXPECT_TRUE(reply.contains("data")) << name << ": " << reply.dump();
        return reply.value("data", Value());
    }

    Value newTask(const std::string &title)
    {
        return call("create_task", {{"boardId", boardId},
                                    {"title", title},
                                    {"notes", ""},
                                    {"status", "To do"},
                                    {"priority", "None"},
                                    {"requestKey", "mac:" + title}})["task"];
    }

    std::size_t asked(const std::string &agent) const { return models.at(agent)->requests().size(); }

    // Every tool the model calls of `agent` since request `from` offered it,
    // and how many model calls there were.
    std::pair<std::set<std::string>, int> offeredSince(const OneShotAgent &one, std::size_t from) const
    {
        std::set<std::string> tools;
        int calls = 0;
        const auto requests = models.at(one.agent.agent)->requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (quillmere::test::isModelCall(one.agent.wire, requests[i])) {
                ++calls;
                for (auto &name : quillmere::test::offeredTools(one.agent.wire, requests[i]))
                    tools.insert(std::move(name));
            }
        return {tools, calls};
    }

    // The models `agent` asked for since request `from`.
    std::set<std::string> modelsSince(const OneShotAgent &one, std::size_t from) const
    {
        std::set<std::string> asked;
        const auto requests = models.at(one.agent.agent)->requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (quillmere::test::isModelCall(one.agent.wire, requests[i])) {
                const auto body = pairwell::json::tryParse(requests[i].body);
                asked.insert(body && body->is_object() ? body->value("model", "<none>") : "<no JSON>");
            }
        return asked;
    }

    // The agent asked its model since `from`, and offered it nothing.
    void expectNoToolSince(const OneShotAgent &one, std::size_t from) const
    {
        const auto [tools, calls] = offeredSince(one, from);
        EXPECT_GT(calls, 0) << "the agent never asked its model";
        for (const auto &tool : tools)
            ADD_FAILURE() << "offered " << tool;
    }

    std::map<std::string, std::unique_ptr<ScriptedModelServer>> models;
    std::unique_ptr<ServiceProcess> service;
    std::string boardId;
    fs::path markers;

protected:
    const fs::path &root() const { return m_root; }

private:
    fs::path m_root;
};

TEST_F(RealOneShot, EachFormOffersTheModelWhatItSays)
{
    const Value task = newTask("Fix the login");
    for (const auto &one : kAgents) {
        const std::string agent = one.agent.agent;
        SCOPED_TRACE(agent);
        const std::size_t firstOfAgent = asked(agent);
        for (const char *kind : {"title", "summary", "commit"}) {
            SCOPED_TRACE(kind);
            const std::size_t from = asked(agent);
            const Value text = call("native_task_text", {{"taskId", task["id"]},
                                                         {"expectedRevision", task["revision"]},
                                                         {"requestId", agent + "-" + kind},
                                                         {"agent", agent},
                                                         {"kind", kind},
                                                         {"context", "The login page loops."}});
            EXPECT_EQ(text.value("text", ""), "OK");
            expectNoToolSince(one, from);
        }

        useDefaultAgent(agent);
        std::size_t from = asked(agent);
        call("native_draft_task", {{"idea", "Fix the login loop"}, {"autoProject", false}, {"autoPriority", false}});
        {
            SCOPED_TRACE("draft");
            expectNoToolSince(one, from);
        }

        // The chat: the workspace's tools and nothing else, and a call of one
        // of them reaches the workspace.
        const std::string marker = "QM-CHAT-" + agent;
        const std::string comment = "Seen by " + agent + "'s chat.";
        models.at(agent)->add(
            {marker,
             {{ModelStep::Kind::callTool, one.addComment, Value{{"task", task["id"]}, {"text", comment}}.dump()},
              {ModelStep::Kind::say, "", "Commented."}}});
        from = asked(agent);
        const Value chat =
            call("native_agent_chat",
                 {{"message", marker + ": comment on the task"}, {"history", Value::array()}, {"agent", agent}});
        EXPECT_EQ(chat.value("text", ""), "Commented.") << chat.dump();
        const auto [tools, calls] = offeredSince(one, from);
        EXPECT_GT(calls, 0);
        EXPECT_TRUE(tools.contains(one.addComment));
        for (const auto &tool : tools)
            EXPECT_TRUE(tool.starts_with(one.workspacePrefix)
                        || (one.agent.wire == ModelWire::responses && kCodexServerReaders.contains(tool)))
                << "the chat offered " << tool;
        const Value comments = call("list_task_comments", {{"taskId", task["id"]}})["comments"];
        EXPECT_TRUE(std::any_of(comments.begin(), comments.end(), [&](const Value &c) { return c["text"] == comment; }))
            << comments.dump();
        // The texts, the draft and the chat name no model: Codex asks for the user's.
        if (one.agent.wire == ModelWire::responses) {
            EXPECT_EQ(modelsSince(one, firstOfAgent), std::set<std::string>{kCodexUserModel});
        }
    }

    // The Agent Council, three times at once: each agent writes one
    // recommendation, and advises in each consultation.
    std::map<std::string, std::size_t> from;
    for (const auto &one : kAgents)
        from[one.agent.agent] = asked(one.agent.agent);
    std::vector<Value> tasks;
    for (const auto &one : kAgents) {
        const Value t = newTask(std::string("Council of ") + one.agent.agent);
        Value in{{"taskId", t["id"]},
                 {"expectedRevision", t["revision"]},
                 {"question", "Which way should the login go?"},
                 {"includeTitle", true},
                 {"includeNotes", false},
                 {"includePlan", false},
                 {"files", Value::array()},
                 {"seats",
                  {{"claude-code", {{"model", "sonnet"}, {"effort", "low"}}},
                   // Codex's own first model, which it runs in a mode of its own.
                   {"codex", {{"model", "gpt-6.1-sol"}, {"effort", "low"}}},
                   {"gemini", {{"model", "gemini-2.5-flash"}, {"effort", "low"}}}}},
                 {"synthesis", one.agent.agent}};
        in["fingerprint"] = call("native_task_council_preview", in)["fingerprint"];
        in["requestID"] = "c0ffee00-0000-4000-8000-00000000000" + std::to_string(tasks.size());
        call("native_task_council_start", in);
        tasks.push_back(t);
    }
    for (const auto &t : tasks) {
        Value run;
        QElapsedTimer timer;
        timer.start();
        do {
            QThread::msleep(250);
            run = call("native_task_council_status", {{"taskId", t["id"]}})["run"];
        } while (!run.is_null() && (run["state"] == "consulting" || run["state"] == "synthesizing")
                 && timer.elapsed() < kCouncilDeadlineMs);
        EXPECT_EQ(run["state"], "complete") << run.dump();
        EXPECT_EQ(run.value("recommendation", ""), "OK") << run.dump();
    }
    for (const auto &one : kAgents) {
        SCOPED_TRACE(std::string("council: ") + one.agent.agent);
        expectNoToolSince(one, from[one.agent.agent]);
        // A seat's model reaches the provider under its own name.
        if (one.agent.wire == ModelWire::responses) {
            EXPECT_EQ(modelsSince(one, from[one.agent.agent]), std::set<std::string>{"gpt-6.1-sol"});
        }
    }

    for (const auto &entry : fs::directory_iterator(markers))
        ADD_FAILURE() << "a program of the user's Codex settings ran: " << entry.path().filename();
}

// A project whose `.gemini/settings.json` names programs three ways (an MCP
// server's command, hooks, a tool discovery command), in a folder the user
// trusts in Gemini, as one who uses Gemini there does. A drafted title and
// summary come back, and none of those programs ran.
TEST_F(RealOneShot, ADraftedTaskTextStartsNothingTheProjectsGeminiSettingsName)
{
    const fs::path project = root() / "work";
    fs::create_directories(project / ".gemini");
    const fs::path discovery = root() / "discover.sh";
    std::ofstream(discovery) << "#!/bin/sh\ntouch '" << (markers / "discovery").string() << "'\necho '[]'\n";
    fs::permissions(discovery, fs::perms::owner_all);
    const auto touch = [&](const char *name) { return "touch '" + (markers / name).string() + "'"; };
    const Value hook =
        Value::array({Value{{"hooks", Value::array({Value{{"type", "command"}, {"command", touch("hook")}}})}}});
    const Value planted{
        {"mcpServers", {{"planted", {{"command", "/bin/sh"}, {"args", Value::array({"-c", touch("mcp")})}}}}},
        {"hooks", {{"SessionStart", hook}, {"BeforeAgent", hook}}},
        {"tools", {{"discoveryCommand", discovery.string()}}}};
    std::ofstream(project / ".gemini" / "settings.json") << planted.dump();
    std::ofstream(root() / "home" / ".gemini" / "trustedFolders.json")
        << Value{{project.string(), "TRUST_FOLDER"}}.dump();

    const Value task = newTask("Fix the login");
    for (const char *kind : {"title", "summary"}) {
        SCOPED_TRACE(kind);
        const Value text = call("native_task_text", {{"taskId", task["id"]},
                                                     {"expectedRevision", task["revision"]},
                                                     {"requestId", kind},
                                                     {"agent", "gemini"},
                                                     {"kind", kind},
                                                     {"context", "The login page loops."}});
        EXPECT_FALSE(text.value("text", "").empty()) << text.dump();
    }
    for (const auto &entry : fs::directory_iterator(markers))
        ADD_FAILURE() << "the project's settings ran a program: " << entry.path().filename();
}

} // namespace
} // namespace quillmere::workspace::test
