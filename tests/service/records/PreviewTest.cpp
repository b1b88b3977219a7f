#include "service/records/Preview.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using pairwell::json::Value;

namespace {

Preview preview(const char *action, const char *summary)
{
    Value v = parse(R"({"token": "tok", "action": ""})");
    v["action"] = action;
    v["summary"] = parse(summary);
    return decodeAs<Preview>(v);
}

} // namespace

TEST(PreviewSummaryDecode, ReadsTasksEitherWayAndNeverFailsOnThem)
{
    using Names = std::vector<std::string>;
    const struct
    {
        const char *summary;
        std::optional<std::int64_t> tasks;
        Names names;
    } cases[] = {
        {R"({})", std::nullopt, {}},
        {R"({"tasks": 12})", 12, {}},
        {R"({"tasks": 12.0})", 12, {}},
        {R"({"tasks": 12.5})", std::nullopt, {}},
        {R"({"tasks": 1e30})", std::nullopt, {}},
        {R"({"tasks": "12"})", std::nullopt, {}},
        {R"({"tasks": null})", std::nullopt, {}},
        {R"({"tasks": true})", std::nullopt, {}},
        {R"({"tasks": [{"title": "A", "id": 1}, {"title": "B"}]})", std::nullopt, {"A", "B"}},
        {R"({"tasks": [{"title": "A"}, {"name": "B"}]})", std::nullopt, {}},
        {R"({"tasks": [{"title": "A"}, {"title": null}]})", std::nullopt, {}},
        {R"({"tasks": [{"title": "A"}, "B"]})", std::nullopt, {}},
        {R"({"tasks": []})", std::nullopt, {}},
        {R"({"tasks": {"title": "A"}})", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        const Preview::Summary s = decodeAs<Preview::Summary>(parse(c.summary));
        EXPECT_EQ(s.tasks, c.tasks);
        EXPECT_EQ(s.taskNames, c.names);
    }
    const Preview::Summary empty = decodeAs<Preview::Summary>(parse("{}"));
    EXPECT_FALSE(empty.count || empty.boards || empty.trash || empty.path);
}

TEST(PreviewDecode, StrictFieldsFailTheWholePreview)
{
    for (const char *bad : {
             R"({"action": "a", "summary": {}})",
             R"({"token": null, "action": "a", "summary": {}})",
             R"({"token": "t", "action": 3, "summary": {}})",
             R"({"token": "t", "action": "a"})",
             R"({"token": "t", "action": "a", "summary": null})",
             R"({"token": "t", "action": "a", "summary": []})",
             R"({"token": "t", "action": "a", "summary": {"count": "3"}})",
             R"({"token": "t", "action": "a", "summary": {"count": 1.5}})",
             R"({"token": "t", "action": "a", "summary": {"boards": true}})",
             R"({"token": "t", "action": "a", "summary": {"trash": []}})",
             R"({"token": "t", "action": "a", "summary": {"path": 1}})",
         })
        EXPECT_THROW(decodeAs<Preview>(parse(bad)), DecodeError) << bad;
    const Preview p = decodeAs<Preview>(
        parse(R"({"token": "t", "action": "a", "summary": {"count": null, "path": null, "tasks": "x"}, "more": 1})"));
    EXPECT_FALSE(p.summary.count || p.summary.path);
}

TEST(PreviewDetail, RestoreOrRemovalSentence)
{
    const struct
    {
        const char *action;
        const char *summary;
        const char *detail;
    } cases[] = {
        {"restore_backup", R"({"boards": 2, "tasks": 40})",
         "Restore 2 projects, 40 tasks, and 0 items in Trash. This replaces the current native workspace after saving "
         "a safety backup. Restored tasks will not be sent to an agent."},
        {"restore_backup", R"({"tasks": [{"title": "A"}], "trash": -1})",
         "Restore 0 projects, 0 tasks, and -1 items in Trash. This replaces the current native workspace after saving "
         "a safety backup. Restored tasks will not be sent to an agent."},
        {"empty_trash", R"({})", "0 items will be permanently removed. This cannot be undone."},
        {"purge_tasks", R"({"count": 1})", "1 item will be permanently removed. This cannot be undone."},
        {"restore_backup", R"({"boards": 1, "tasks": 1, "trash": 1})",
         "Restore 1 project, 1 task, and 1 item in Trash. This replaces the current native workspace after saving "
         "a safety backup. Restored tasks will not be sent to an agent."},
        {"Restore_Backup", R"({"count": 3, "boards": 2})",
         "3 items will be permanently removed. This cannot be undone."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(preview(c.action, c.summary).detail(), c.detail) << c.action << " " << c.summary;
}

TEST(PreviewEncode, ReadsBackEqualInEitherTasksForm)
{
    for (const char *summary : {R"({"count": 2, "path": "/b/x.json", "tasks": [{"title": "A"}, {"title": "B"}]})",
                                R"({"boards": 1, "tasks": 7, "trash": 0})", R"({})"}) {
        const Preview p = preview("restore_backup", summary);
        EXPECT_EQ(decodeAs<Preview>(encode(p)), p) << summary;
    }
    Preview both = preview("x", R"({"tasks": 3})");
    both.summary.taskNames = {"A"};
    EXPECT_THROW(encode(both), std::invalid_argument);
}
