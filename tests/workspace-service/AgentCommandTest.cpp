// What reaches an agent's command line from what the user chose, through the
// real service executable with the fake agent.
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/AgentServiceFixture.h"

#include <algorithm>

using namespace quillmere::workspace::test;

namespace {

class AgentCommandTest : public AgentServiceTest
{
protected:
    // The argv of the agent's last start.
    Value lastArgv()
    {
        const auto records = fake.records();
        return records.empty() ? Value::array() : records.back()["argv"];
    }
};

} // namespace

// A custom model may be stored with any id, one beginning with "-" too; it
// always reaches the tool as the value of --model, never as an option.
TEST_F(AgentCommandTest, ACustomModelIsAlwaysTheValueOfModel)
{
    // Every persona has a scenario before the service starts: it passes their files on.
    fake.script(then(claudeOpening(), {claudeReply("msg-1", "Done."), claudeResult("Done."), {{"waitEof", true}}}),
                "claude");
    for (const char *persona : {"codex", "gemini"})
        fake.script({{{"exit", 1}}}, persona);
    startWithConnection();
    Value overrides = Value::array();
    for (const char *agent : {"claude-code", "codex", "gemini"})
        overrides.push_back(
            {{"agent", agent}, {"id", "--dangerously-skip-permissions"}, {"title", "Odd"}, {"hidden", false}});
    const Value catalog = service->call("get_agent_models")["data"];
    const Value stored = service->call("set_agent_models", {{"expectedCatalogRevision", catalog["catalogRevision"]},
                                                            {"overrides", overrides},
                                                            {"requestKey", "mac:models"}});
    ASSERT_FALSE(stored.contains("error")) << stored.dump();

    const auto expectModelValue = [&](const char *road) {
        SCOPED_TRACE(road);
        const Value argv = lastArgv();
        EXPECT_NE(std::find(argv.begin(), argv.end(), "--model=--dangerously-skip-permissions"), argv.end())
            << argv.dump();
        EXPECT_EQ(std::find(argv.begin(), argv.end(), "--dangerously-skip-permissions"), argv.end()) << argv.dump();
    };

    const Value t = newTask("Odd model");
    const Value sent = service->call("move_task", {{"id", t["id"]},
                                                   {"expectedRevision", t["revision"]},
                                                   {"status", "Sent to agent"},
                                                   {"agent", "claude-code"},
                                                   {"model", "--dangerously-skip-permissions"},
                                                   {"requestKey", "mac:send"}});
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    runInState(t, "review");
    expectModelValue("a run");

    const std::pair<const char *, const char *> drafts[] = {
        {"claude-code", "claude"}, {"codex", "codex"}, {"gemini", "gemini"}};
    for (const auto &[agent, persona] : drafts) {
        fake.script({{{"exit", 1}}}, persona);
        const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
        service->call("native_task_text", {{"taskId", t["id"]},
                                           {"expectedRevision", task["revision"]},
                                           {"requestId", std::string("draft-") + agent},
                                           {"agent", agent},
                                           {"kind", "title"},
                                           {"context", "Anything"},
                                           {"model", "--dangerously-skip-permissions"}});
        expectModelValue(agent);
    }
}
