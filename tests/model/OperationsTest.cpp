#include "model/Operations.h"

#include "pairwell/json/Write.h"
#include "tests/model/Fixtures.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ops::Road;

struct Sent
{
    std::string name;
    Road road;
    std::string input;
};

template <class Request> Sent sent(const Request &r)
{
    json::Value input = r.input;
    if (input.contains("requestKey"))
        input["requestKey"] = input["requestKey"].get<std::string>().substr(0, 4) == "mac:" ? "<mac key>" : "<key>";
    return {r.name, Request::road, pairwell::json::write(input, {.escapeSlashes = false})};
}

struct ProjectFolder
{
};

TEST(Operations, BuildInputsOnTheirRoads)
{
    ops::NewTask newTask{.boardId = "A",
                         .title = "T",
                         .notes = "",
                         .definitionOfDone = {},
                         .status = WorkStatus::todo,
                         .priority = Priority::high,
                         .issueType = pairwell::IssueType::bug,
                         .planMarkdown = "# Plan"};
    ops::TaskChanges changes{};
    changes.priority = Priority::none;
    changes.dueDate = std::optional<std::string>("2025-05-01");
    const WorkItem task = test::task("t1");
    const struct
    {
        Sent got;
        Sent expected;
    } cases[] = {
        {sent(ops::snapshot()), {"snapshot", Road::call, "{}"}},
        {sent(ops::createBoard("Home")), {"create_board", Road::write, R"({"name":"Home"})"}},
        {sent(ops::setBoardIcon("A", 2, "zap")),
         {"set_board_icon", Road::mutate, R"({"expectedRevision":2,"icon":"zap","id":"A"})"}},
        {sent(ops::getProjectFolder<ProjectFolder>("A")), {"get_project_folder", Road::call, R"({"id":"A"})"}},
        {sent(ops::createTask(newTask)),
         {"create_task", Road::saveNewTask,
          R"({"boardId":"A","issueType":"Bug","notes":"","planMarkdown":"# Plan","priority":"High","status":"To do","title":"T"})"}},
        {sent(ops::createTaskForAgent(newTask)),
         {"create_task", Road::stage,
          R"({"boardId":"A","issueType":"Bug","notes":"","planMarkdown":"# Plan","priority":"High","requestKey":"<mac key>","status":"To do","title":"T"})"}},
        {sent(ops::updateTask("t1", 3, changes)),
         {"update_task", Road::write, R"({"dueDate":"2025-05-01","expectedRevision":3,"id":"t1","priority":"None"})"}},
        {sent(ops::moveTaskToAgent(task, "codex", std::nullopt, "high", "Go")),
         {"move_task", Road::call,
          R"({"agent":"codex","boardId":"A","dispatchComment":"Go","effort":"high","expectedRevision":1,"id":"t1","requestKey":"<mac key>","status":"Sent to agent"})"}},
        {sent(ops::reorderAllTasks(WorkStatus::done, 5, {"b", "a"})),
         {"reorder_all_tasks", Road::mutate, R"({"expectedRevision":5,"status":"Done","taskIds":["b","a"]})"}},
        {sent(ops::manageArchivedTasks({"a"}, 5, false)),
         {"manage_archived_tasks", Road::mutate, R"({"expectedRevision":5,"permanently":false,"taskIds":["a"]})"}},
        {sent(ops::addUserComment("t1", "Fix", {}, false, "K-1")),
         {"add_user_comment", Road::mutate,
          R"({"images":[],"notifyAgent":false,"requestKey":"<key>","taskId":"t1","text":"Fix"})"}},
        {sent(ops::addComposerComment("t1", "  Fix\n")),
         {"add_user_comment", Road::call,
          R"({"notifyAgent":true,"requestKey":"<mac key>","taskId":"t1","text":"Fix"})"}},
        {sent(ops::getTaskHistory<ProjectFolder>("t1")), {"get_task_history", Road::call, R"({"id":"t1","limit":20})"}},
        {sent(ops::listTaskActivity<ProjectFolder>("t1", 7)),
         {"list_task_activity", Road::call, R"({"beforeSequence":7,"limit":20,"taskId":"t1"})"}},
        {sent(ops::previewDestructiveAction("restore_backup", "/tmp/b.json")),
         {"preview_destructive_action", Road::preview, R"({"action":"restore_backup","path":"/tmp/b.json"})"}},
        {sent(ops::confirmDestructiveAction<ProjectFolder>("tok", "K-2")),
         {"confirm_destructive_action", Road::write, R"({"requestKey":"<key>","token":"tok"})"}},
        {sent(ops::createBackup("/tmp")), {"create_backup", Road::write, R"({"destination":"/tmp","format":"json"})"}},
        {sent(ops::windowState(false)), {"native_window_state", Road::call, R"({"visible":false})"}},
        {sent(ops::saveDraft("t1", "x")), {"native_task_save_draft", Road::enqueue, R"({"task":"t1","text":"x"})"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.name);
        EXPECT_EQ(c.got.name, c.expected.name);
        EXPECT_EQ(c.got.road, c.expected.road);
        EXPECT_EQ(c.got.input, c.expected.input);
    }
}

} // namespace
} // namespace quillmere
