// What the dashboard writes straight to the service: pins and snoozes, and
// the quick capture's bare key.
#include "tests/workspace-service/ServiceFixture.h"

namespace quillmere::workspace::test {
namespace {

class DashboardOpsTest : public ServiceTest
{
protected:
    Value attention(const std::string &taskId)
    {
        const Value s = snapshot();
        EXPECT_TRUE(s.contains("agentAttention") && s["agentAttention"].is_object()) << s.dump();
        return s["agentAttention"].value(taskId, Value());
    }
};

TEST_F(DashboardOpsTest, AttentionUpdatesArePartial)
{
    const std::string id = task(board("Home"), "Ship it")["id"];
    EXPECT_EQ(attention(id), Value()) << "nothing kept, no entry";
    const struct
    {
        const char *why;
        Value input;
        Value expected; // the task's entry afterwards; null: none
    } steps[] = {
        {"pin", {{"pinned", true}}, {{"pinned", true}}},
        {"snooze with an approval, kept beside the pin, in the UTC form",
         {{"snoozeUntil", "2026-03-02T10:00:00+02:00"}, {"runId", "run-1"}, {"approvalId", "ap-1"}},
         {{"pinned", true},
          {"snoozeUntil", "2026-03-02T08:00:00.000Z"},
          {"snoozedRunId", "run-1"},
          {"snoozedApprovalId", "ap-1"}}},
        {"unpin keeps the snooze",
         {{"pinned", false}},
         {{"pinned", false},
          {"snoozeUntil", "2026-03-02T08:00:00.000Z"},
          {"snoozedRunId", "run-1"},
          {"snoozedApprovalId", "ap-1"}}},
        {"a snooze without an approval replaces both ids",
         {{"snoozeUntil", "2026-03-03T09:00:00Z"}, {"runId", "run-2"}, {"approvalId", nullptr}},
         {{"pinned", false}, {"snoozeUntil", "2026-03-03T09:00:00.000Z"}, {"snoozedRunId", "run-2"}}},
        {"wake clears the snooze and its ids; nothing kept, no entry", {{"snoozeUntil", nullptr}}, nullptr},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.why);
        Value input = step.input;
        input["taskId"] = id;
        EXPECT_EQ(ok("native_set_agent_attention", input), Value::object());
        EXPECT_EQ(attention(id), step.expected);
    }
}

TEST_F(DashboardOpsTest, AttentionRefusalsChangeNothing)
{
    const std::string id = task(board("Home"), "Ship it")["id"];
    ok("native_set_agent_attention", {{"taskId", id}, {"pinned", true}});
    const struct
    {
        Value input;
        const char *code;
    } cases[] = {
        {{{"taskId", "no-such-task"}, {"pinned", true}}, "NOT_FOUND"},
        {{{"taskId", id}, {"snoozeUntil", "tomorrow"}}, "INVALID_ARGUMENT"},
        {{{"taskId", id}, {"snoozeUntil", "2026-03-02T09:00:00"}}, "INVALID_ARGUMENT"}, // no zone
        {{{"taskId", id}}, "INVALID_ARGUMENT"},
        {{{"taskId", id}, {"pinned", "yes"}}, "INVALID_ARGUMENT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.dump());
        EXPECT_EQ(error("native_set_agent_attention", c.input)["code"], c.code);
    }
    EXPECT_EQ(attention(id), (Value{{"pinned", true}}));
}

TEST_F(DashboardOpsTest, ABareKeyRetryOfACaptureMakesOneTaskAndOneProject)
{
    board("Home");
    const Value input{{"requestKey", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                      {"newProjectName", "Garden"},
                      {"title", "Plant tulips"},
                      {"notes", ""},
                      {"definitionOfDone", ""},
                      {"status", "To do"},
                      {"priority", "None"},
                      {"issueType", "Issue"}};
    const Value first = ok("capture_task", input);
    const Value again = ok("capture_task", input);
    EXPECT_EQ(again, first);
    const Value s = snapshot();
    EXPECT_EQ(s["boards"].size(), 2u);
    EXPECT_EQ(s["tasks"].size(), 1u);
}

} // namespace
} // namespace quillmere::workspace::test
