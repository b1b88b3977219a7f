// What the workspace service writes is exactly what the shared records read:
// each reply decodes and encodes back to the same JSON, optional keys left out.

#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskFile.h"
#include "pairwell/taskviews/TaskRevision.h"
#include "tests/workspace-service/ServiceFixture.h"

namespace quillmere::workspace::test {
namespace {

template <class Record> void expectRoundTrip(const Value &reply)
{
    const Record record = pairwell::json::decodeAs<Record>(reply);
    EXPECT_EQ(encode(record), reply) << reply.dump();
}

TEST_F(ServiceTest, TaskRecordsReadWhatTheServiceWrites)
{
    const std::string b = board("Home");
    const std::string id = task(b, "v0")["id"];
    for (int i = 1; i <= 3; ++i)
        ok("update_task", {{"id", id}, {"expectedRevision", i}, {"title", "v" + std::to_string(i)}});

    const Value newest = ok("get_task_history", {{"id", id}, {"limit", 2}});
    ASSERT_TRUE(newest.contains("nextBefore"));
    expectRoundTrip<pairwell::TaskHistoryPage>(newest);
    const Value last = ok("get_task_history", {{"id", id}, {"limit", 5}, {"beforeVersion", newest["nextBefore"]}});
    ASSERT_FALSE(last.contains("nextBefore"));
    expectRoundTrip<pairwell::TaskHistoryPage>(last);
    const auto first = pairwell::json::decodeAs<pairwell::TaskHistoryPage>(newest);
    const auto merged = first.merging(pairwell::json::decodeAs<pairwell::TaskHistoryPage>(last));
    EXPECT_EQ(merged.entries.size(), 4u);
    EXPECT_EQ(merged.entries.back().summary(), "Task created");

    ok("restore_task_revision", {{"id", id}, {"historyID", merged.entries.back().id}, {"expectedRevision", 4}});
    const Value activity = ok("list_task_activity", {{"taskId", id}, {"limit", 2}});
    expectRoundTrip<pairwell::TaskActivityPage>(activity);
    EXPECT_EQ(pairwell::json::decodeAs<pairwell::TaskActivityPage>(activity).entries.front().symbol(),
              "arrow.uturn.backward");

    const Value attached = ok("attach_task_file", {{"taskId", id},
                                                   {"name", "notes.txt"},
                                                   {"contentType", "text/plain"},
                                                   {"base64", pairwell::json::base64Encode(std::string("abc"))}});
    expectRoundTrip<pairwell::TaskFile>(attached["attachment"]);
    expectRoundTrip<pairwell::TaskFile>(ok("list_task_files", {{"taskId", id}})["attachments"][0]);
}

} // namespace
} // namespace quillmere::workspace::test
