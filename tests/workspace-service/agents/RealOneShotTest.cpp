// The pinned Gemini CLI's one-shot forms through the real service, signed in
// to a scripted model on 127.0.0.1, as the user the tests run as (any user:
// nothing here needs root): the agent chat offers the model the workspace's
// tools and none of Gemini's own, a draft offers it no tool at all, and a
// drafted task text starts nothing a project's own Gemini settings name.
// Label "real-agents"; ./test.sh runs it when QUILLMERE_REAL_AGENTS=1.

#include "tests/support/ScriptedModelServer.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "tests/workspace-service/agents/RealAgentSetup.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <fstream>
#include <set>

namespace quillmere::workspace::test {
namespace {

namespace fs = std::filesystem;
using quillmere::test::ModelWire;
using quillmere::test::ScriptedModelServer;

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
        fs::create_directories(home);
        fs::create_directories(m_root / "work");
        const std::string key = "qm-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
        model = std::make_unique<ScriptedModelServer>(ModelWire::gemini);
        QProcessEnvironment env = plainAgentEnvironment(prefix.toStdString(), home);
        const RealAgent gemini{"gemini", ModelWire::gemini, "x-goog-api-key", "", {}, ""};
        pointAgentAt(gemini, model->url(), key, home, env);
        service = std::make_unique<ServiceProcess>(m_root / "profile", env);
        service->call("set_connection", {{"enabled", true}});
        const Value set = service->call("set_agent_settings", {{"defaultAgent", "gemini"},
                                                                {"workingFolder", (m_root / "work").string()},
                                                                {"permissionMode", "manual"}});
        ASSERT_FALSE(set.contains("error")) << set.dump();
    }

    void TearDown() override
    {
        service.reset();
        model.reset();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // The tools offered in the model answers asked for since `from`, and
    // how many such answers there were.
    std::pair<std::set<std::string>, int> offeredSince(std::size_t from) const
    {
        std::set<std::string> tools;
        int calls = 0;
        const auto requests = model->requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (quillmere::test::isModelCall(ModelWire::gemini, requests[i])
                && requests[i].target.find("streamGenerateContent") != std::string::npos) {
                ++calls;
                for (auto &name : quillmere::test::offeredTools(ModelWire::gemini, requests[i]))
                    tools.insert(std::move(name));
            }
        return {tools, calls};
    }

    std::unique_ptr<ScriptedModelServer> model;
    std::unique_ptr<ServiceProcess> service;

protected:
    const fs::path &root() const { return m_root; }

private:
    fs::path m_root;
};

TEST_F(RealOneShot, GeminisChatMeetsOnlyTheWorkspacesToolsAndADraftNone)
{
    const Value chat =
        service->call("native_agent_chat", {{"message", "Hello"}, {"history", Value::array()}, {"agent", "gemini"}});
    ASSERT_TRUE(chat.contains("data")) << chat.dump();
    const auto [chatTools, chatCalls] = offeredSince(0);
    ASSERT_GT(chatCalls, 0);
    EXPECT_TRUE(std::any_of(chatTools.begin(), chatTools.end(),
                            [](const std::string &t) { return t.starts_with("mcp_quillmere_"); }));
    // Nothing of Gemini's own: no file, shell, web or sub-agent tool.
    for (const auto &tool : chatTools)
        EXPECT_TRUE(tool.starts_with("mcp_quillmere_")) << tool;

    // The draft's Gemini starts, asks the model, and offers it nothing.
    const std::size_t before = model->requests().size();
    const Value draft = service->call("native_draft_task", {{"idea", "Fix the login loop"},
                                                            {"autoProject", false},
                                                            {"autoPriority", false}});
    EXPECT_TRUE(draft.contains("data")) << draft.dump();
    const auto [draftTools, draftCalls] = offeredSince(before);
    EXPECT_GT(draftCalls, 0) << "Gemini stopped before asking the model";

    for (const auto &tool : draftTools)
        ADD_FAILURE() << "offered " << tool;
}

// A project whose `.gemini/settings.json` names programs three ways (an MCP
// server's command, hooks, a tool discovery command), in a folder the user
// trusts in Gemini, as one who uses Gemini there does. A drafted title and
// summary come back, and none of those programs ran.
TEST_F(RealOneShot, ADraftedTaskTextStartsNothingTheProjectsGeminiSettingsName)
{
    const fs::path project = root() / "work";
    const fs::path markers = root() / "markers";
    fs::create_directories(markers);
    fs::create_directories(project / ".gemini");
    const fs::path discovery = root() / "discover.sh";
    std::ofstream(discovery) << "#!/bin/sh\ntouch '" << (markers / "discovery").string() << "'\necho '[]'\n";
    fs::permissions(discovery, fs::perms::owner_all);
    const auto touch = [&](const char *name) { return "touch '" + (markers / name).string() + "'"; };
    const Value hook = Value::array({Value{{"hooks", Value::array({Value{{"type", "command"}, {"command", touch("hook")}}})}}});
    const Value planted{
        {"mcpServers", {{"planted", {{"command", "/bin/sh"}, {"args", Value::array({"-c", touch("mcp")})}}}}},
        {"hooks", {{"SessionStart", hook}, {"BeforeAgent", hook}}},
        {"tools", {{"discoveryCommand", discovery.string()}}}};
    std::ofstream(project / ".gemini" / "settings.json") << planted.dump();
    std::ofstream(root() / "home" / ".gemini" / "trustedFolders.json")
        << Value{{project.string(), "TRUST_FOLDER"}}.dump();

    const std::string board =
        service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
    const Value task = service->call("create_task", {{"boardId", board},
                                                     {"title", "Fix the login"},
                                                     {"notes", ""},
                                                     {"status", "To do"},
                                                     {"priority", "None"},
                                                     {"requestKey", "mac:t"}})["data"]["task"];
    for (const char *kind : {"title", "summary"}) {
        SCOPED_TRACE(kind);
        const Value reply = service->call("native_task_text", {{"taskId", task["id"]},
                                                               {"expectedRevision", task["revision"]},
                                                               {"requestId", kind},
                                                               {"agent", "gemini"},
                                                               {"kind", kind},
                                                               {"context", "The login page loops."}});
        ASSERT_TRUE(reply.contains("data")) << reply.dump();
        EXPECT_FALSE(reply["data"].value("text", "").empty()) << reply.dump();
    }
    for (const auto &entry : fs::directory_iterator(markers))
        ADD_FAILURE() << "the project's settings ran a program: " << entry.path().filename();
}

} // namespace
} // namespace quillmere::workspace::test
