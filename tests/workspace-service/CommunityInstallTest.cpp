// A community skill's installation handed to an agent: the real service
// executable makes the task and starts the fake agent on it; the service
// itself runs no installer.
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/FakeAgentService.h"

using namespace quillmere::workspace::test;

namespace {

class CommunityInstallTest : public FakeAgentServiceTest
{
protected:
    Value install(const std::string &key, const std::string &board)
    {
        return service->call("install_community_skill", {{"requestKey", key},
                                                         {"id", skill["id"]},
                                                         {"agent", "claude-code"},
                                                         {"scope", "project"},
                                                         {"boardId", board}});
    }

    std::size_t taskCount() { return service->call("snapshot")["data"]["tasks"].size(); }

    Value skill;
};

TEST_F(CommunityInstallTest, TheTitledTaskIsSentToTheAgentOncePerKey)
{
    fake.script({{{"sleepMs", 3000}}}, "claude");
    startService();
    const std::string board =
        service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
    skill = service->call("list_community_skills")["data"]["skills"][0];
    const Value plan = service->call("community_skill_plan",
                                     {{"id", skill["id"]}, {"agent", "claude-code"}, {"scope", "project"}})["data"];

    // Refused before anything is made while the agent can't run.
    EXPECT_TRUE(install("mac:off", board).contains("error"));
    EXPECT_EQ(taskCount(), 0u);
    EXPECT_EQ(install("mac:no-board", "no-such-board")["error"]["code"], "NOT_FOUND");

    ASSERT_TRUE(service->call("set_connection", {{"enabled", true}})["data"]["running"].get<bool>());
    const Value reply = install("mac:K", board);
    ASSERT_TRUE(reply.contains("data")) << reply.dump();
    const Value task = reply["data"]["task"];
    EXPECT_EQ(task["title"], "Install " + skill["title"].get<std::string>() + " skill");
    EXPECT_EQ(task["notes"], plan["notes"]);
    EXPECT_EQ(task["status"], "Sent to agent");
    EXPECT_EQ(task["boardId"], board);
    ASSERT_TRUE(waitUntil([&] { return !fake.records().empty(); }, 20'000));
    EXPECT_EQ(fake.records()[0]["persona"], "claude");

    EXPECT_EQ(install("mac:K", board)["data"]["task"]["id"], task["id"]) << "a retry returns the first task";
    EXPECT_EQ(taskCount(), 1u);
    EXPECT_EQ(fake.records().size(), 1u);
}

} // namespace
