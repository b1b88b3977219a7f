#include "pairwell/companion/phone/PhoneTask.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

constexpr const char *kMinimalTask = R"({"assigned":false,"definitionOfDone":"","id":"t1","notes":"",)"
                                     R"("priority":"None","projectID":"p1","revision":4,"status":"To do",)"
                                     R"("title":"Fix login"})";

PhoneTask minimalTask()
{
    return json::decodeAs<PhoneTask>(json::parse(kMinimalTask));
}

} // namespace

TEST(PhoneTaskCoding, MinimalAndFullTasksRoundTripExactly)
{
    const PhoneTask minimal = minimalTask();
    EXPECT_EQ(json::write(encode(minimal)), kMinimalTask);
    EXPECT_EQ(minimal.kind(), IssueType::issue);
    EXPECT_EQ(minimal.position, std::nullopt);

    const std::string full =
        R"({"agentDispatchError":"See this task on your Mac for details.","agentPickup":{"at":787000000.125,"id":"run-1"},)"
        R"("archivedAt":787000003,"assigned":true,"completedAt":787000002,"createdAt":0.1,"definitionOfDone":"Tests pass",)"
        R"("dueDate":"2026-12-31","id":"t1","issueType":"Bug","notes":"n/a","planMarkdown":"# Plan","position":-3,)"
        R"("priority":"Urgent","projectID":"p1","revision":9007199254740993,"runSummary":{"agent":"codex",)"
        R"("canRequestStop":true,"changes":{"added":3,"deleted":1,"files":2},"handedOffFrom":"claude-code",)"
        R"("id":"run-1","phase":"needsInput","updatedAt":787000001.5},"status":"In progress","taskKey":"abc-7",)"
        R"("title":"Fix login","updatedAt":787000001.2345679})";
    const PhoneTask task = json::decodeAs<PhoneTask>(json::parse(full));
    EXPECT_EQ(json::write(encode(task), {.escapeSlashes = false}), full);
    EXPECT_EQ(task.revision, 9007199254740993);
    EXPECT_EQ(task.kind(), IssueType::bug);
    EXPECT_EQ(task.runSummary->previousAgent(), PhoneAgent::claude);
}

TEST(PhoneTaskCoding, RefusesWhatItCannotRead)
{
    const struct
    {
        const char *key;
        json::Value value;
        bool erase;
    } cases[] = {
        {"status", "In Progress", false},
        {"status", "Sent", false},
        {"priority", "none", false},
        {"issueType", "Task", false},
        {"assigned", nullptr, true},
        {"definitionOfDone", nullptr, true},
        {"revision", 1.5, false},
        {"revision", "4", false},
        {"title", nullptr, false},
        {"position", "3", false},
        {"createdAt", "2026-12-14", false},
        {"agentPickup", "run-1", false},
        {"runSummary", json::Value::object(), false},
        {"dueDate", 20261231, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        json::Value v = json::parse(kMinimalTask);
        if (c.erase)
            v.erase(c.key);
        else
            v[c.key] = c.value;
        EXPECT_THROW(json::decodeAs<PhoneTask>(v), json::DecodeError);
    }
    json::Value nulls = json::parse(kMinimalTask);
    for (const char *key : {"planMarkdown", "issueType", "dueDate", "taskKey", "createdAt", "updatedAt", "completedAt",
                            "archivedAt", "agentPickup", "agentDispatchError", "runSummary", "position"})
        nulls[key] = nullptr;
    nulls["somethingNew"] = {1, 2};
    EXPECT_EQ(json::decodeAs<PhoneTask>(nulls), minimalTask());
}

TEST(PhoneTaskRules, KeysTitlesAndOpenTasks)
{
    const std::pair<std::optional<std::string>, std::optional<std::string>> keys[] = {
        {"abc-7", "ABC-007"},
        {"ABC-42", "ABC-042"},
        {"ABC-0042", "ABC-0042"},
        {"abc-1234", "ABC-1234"},
        {"abc-0", "ABC-000"},
        {"xyz-1234567890123456", "XYZ-1234567890123456"},
        {"AB-12", std::nullopt},
        {"ABCD-12", std::nullopt},
        {"ABC12", std::nullopt},
        {"ABC-", std::nullopt},
        {"abc-12345678901234567", std::nullopt},
        {" ABC-1", std::nullopt},
        {"ABC-1 ", std::nullopt},
        {"abc\u20131", std::nullopt},
        {"ab\u00E7-1", std::nullopt},
        {"a\u00DF-1", "ASS-001"},
        {"\uFB01x-2", "FIX-002"},
        {"ABC-\u0661", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[key, canonical] : keys)
        EXPECT_EQ(PhoneTask::canonicalTaskID(key), canonical) << key.value_or("(none)");

    PhoneTask task = minimalTask();
    task.taskKey = "abc-5";
    EXPECT_EQ(task.labeledTitle(), "ABC-005 \u00B7 Fix login");
    task.taskKey = "ABCD-5";
    EXPECT_EQ(task.labeledTitle(), "Fix login");

    for (const auto status : kAllPhoneTaskStatuses) {
        task.status = status;
        task.assigned = false;
        EXPECT_EQ(task.isManualOpen(), status == PhoneTaskStatus::todo || status == PhoneTaskStatus::working);
        task.assigned = true;
        EXPECT_FALSE(task.isManualOpen());
    }

    EXPECT_EQ(title(PhoneTaskPriority::none), "No priority");
    EXPECT_EQ(title(PhoneTaskPriority::high), "High");
    EXPECT_EQ(rank(PhoneTaskPriority::urgent), 0);
    EXPECT_EQ(rank(PhoneTaskPriority::none), 4);
    EXPECT_EQ(json::valueOf<PhoneTaskStatus>("done"), std::nullopt);
    EXPECT_EQ(json::valueOf<PhoneTaskStatus>("Sent to agent"), PhoneTaskStatus::sent);
}

TEST(PhoneRunSummary, UnknownPhasesReadAsUnknownButOtherFaultsFail)
{
    const auto read = [](const char *phase) {
        json::Value v = json::parse(R"({"agent":"codex","id":"r","updatedAt":1})");
        v["phase"] = json::parse(phase);
        return json::decodeAs<PhoneRunSummary>(v);
    };
    EXPECT_EQ(read(R"("needsInput")").phase, PhoneRunSummary::Phase::needsInput);
    for (const char *other : {R"("needs-input")", R"("Working")"}) {
        const PhoneRunSummary summary = read(other);
        EXPECT_EQ(summary.phase, PhoneRunSummary::Phase::unknown);
        EXPECT_EQ(json::write(encode(summary)), R"({"agent":"codex","id":"r","phase":"unknown","updatedAt":1})");
    }
    for (const char *bad : {"3", "null"})
        EXPECT_THROW(read(bad), json::DecodeError) << bad;
    EXPECT_EQ(json::valueOf<PhoneRunSummary::Phase>("needs-input"), std::nullopt);
    for (const char *json :
         {R"({"agent":"codex","id":"r","phase":"working"})", R"({"id":"r","phase":"working","updatedAt":1})",
          R"({"agent":"codex","id":"r","phase":"working","updatedAt":1,"stopRequested":"yes"})"})
        EXPECT_THROW(json::decodeAs<PhoneRunSummary>(json::parse(json)), json::DecodeError) << json;
}

TEST(PhoneRunSummary, MadeFromAgentsAndComparedThreeValued)
{
    const auto make = [](std::optional<bool> canStop, Timestamp at, std::optional<PhoneAgent> from) {
        return PhoneRunSummary::make("r", PhoneAgent::claude, PhoneRunSummary::Phase::working, at, canStop,
                                     std::nullopt, std::nullopt, from);
    };
    const PhoneRunSummary plain = make(std::nullopt, Timestamp{1}, std::nullopt);
    EXPECT_EQ(json::write(encode(plain)), R"({"agent":"claude-code","id":"r","phase":"working","updatedAt":1})");
    const PhoneRunSummary handed = make(std::nullopt, Timestamp{1}, PhoneAgent::codex);
    EXPECT_EQ(handed.handedOffFrom, "codex");
    EXPECT_EQ(handed.previousAgent(), PhoneAgent::codex);
    PhoneRunSummary titled = plain;
    titled.handedOffFrom = "Claude";
    EXPECT_EQ(titled.previousAgent(), std::nullopt);
    EXPECT_EQ(json::decodeAs<PhoneRunSummary>(encode(titled)).handedOffFrom, "Claude");

    EXPECT_NE(plain, make(false, Timestamp{1}, std::nullopt));
    EXPECT_NE(plain, make(std::nullopt, Timestamp{1.001}, std::nullopt));
    EXPECT_EQ(plain, make(std::nullopt, Timestamp{1}, std::nullopt));
}

TEST(PhoneTrashedTask, CodingAndDisplayKey)
{
    const PhoneTrashedTask task =
        json::decodeAs<PhoneTrashedTask>(json::parse(R"({"id":"t","projectID":"p","title":"x","revision":3,)"
                                                     R"("deletedAt":null,"updatedAt":5.5,"taskKey":"abc-7"})"));
    EXPECT_EQ(task.deletedAt, std::nullopt);
    EXPECT_EQ(task.displayTaskID(), "ABC-007");
    EXPECT_EQ(json::write(encode(task)),
              R"({"id":"t","projectID":"p","revision":3,"taskKey":"abc-7","title":"x","updatedAt":5.5})");
    PhoneTrashedTask fourLetters = task;
    fourLetters.taskKey = "ABCD-7";
    EXPECT_EQ(fourLetters.displayTaskID(), std::nullopt);
    EXPECT_THROW(json::decodeAs<PhoneTrashedTask>(json::parse(R"({"id":"t","projectID":"p","title":"x"})")),
                 json::DecodeError);
}
