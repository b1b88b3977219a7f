// What each kind of grant lets an agent see through the connection's tools.
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/McpTools.h"

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;

namespace {

Value result(const Value &called)
{
    return pairwell::json::parse(called["content"][0]["text"].get<std::string>());
}

} // namespace

TEST_F(ServiceTest, ATaskGrantSeesOnlyItsTask)
{
    const std::string home = board("Home");
    const std::string work = board("Work");
    const std::string mine = task(home, "Mine")["id"];
    const std::string other = task(work, "Other")["id"];
    const Announce quiet = [](quillmere::event::Name, std::string_view) {};
    const Grant taskGrant{.kind = Grant::Kind::task, .runId = std::nullopt, .taskId = mine};
    const Grant runGrant{.kind = Grant::Kind::run, .runId = "r", .taskId = mine};
    const auto call = [&](const Grant &grant, std::string_view tool, const Value &args) {
        return callMcpTool(*service, tool, args, quiet, grant);
    };

    EXPECT_EQ(result(call(taskGrant, "list_tasks", Value::object()))["tasks"].size(), 1u);
    EXPECT_EQ(result(call(runGrant, "list_tasks", Value::object()))["tasks"].size(), 2u);
    const Value projects = result(call(taskGrant, "list_projects", Value::object()))["projects"];
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]["name"], "Home");

    // Another task is as missing as one that does not exist, for every tool that names one.
    const struct
    {
        const char *tool;
        Value args;
    } refused[] = {
        {"get_task", {{"task", other}}},
        {"update_task", {{"task", other}, {"title", "Mine now"}}},
        {"add_comment", {{"task", other}, {"text", "Hi"}}},
        {"create_task", {{"project", "Home"}, {"title", "New"}}},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.tool);
        EXPECT_EQ(call(taskGrant, r.tool, r.args)["isError"], true);
    }
    EXPECT_EQ(findTask(other)["title"], "Other");
    EXPECT_FALSE(call(taskGrant, "update_task", {{"task", mine}, {"title", "Renamed"}}).contains("isError"));
    EXPECT_EQ(findTask(mine)["title"], "Renamed");
}
