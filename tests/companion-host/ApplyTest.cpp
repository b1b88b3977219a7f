#include "tests/companion-host/CompanionHostHarness.h"

#include "companion-host/PhoneRequests.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskRevision.h"
#include "service/records/Agent.h"
#include "service/records/TaskWork.h"
#include "tests/support/LiveWorkspace.h"

namespace quillmere::test {
namespace {

using pairwell::PhoneReceipt;
using pairwell::PhoneRequest;
using pairwell::PhoneTaskFieldEdit;
using Outcome = PhoneReceipt::Outcome;

const pairwell::Uuid kRequest = *pairwell::Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");
const std::string kKey = "phone:ABCDEF01-2345-4678-89AB-CDEF01234567";

// The service's changes of a task, of a folder in git or not, and nothing in it.
TaskChangesResult noChanges(bool repository)
{
    TaskChangesResult changes;
    changes.repository = repository;
    return changes;
}

class Apply : public ::testing::Test
{
protected:
    Apply()
    {
        for (const char *m : {"restore_task_revision", "create_board", "set_task_plan", "attach_task_file",
                              "companion_organize_task", "create_task", "capture_task", "move_task",
                              "add_user_comment", "withdraw_revision_request", "update_task",
                              "companion_set_task_field", "force_complete_task", "trash_task",
                              "companion_delete_archived_task", "restore_task", "companion_empty_trash",
                              "manage_archived_tasks", "companion_reorder_task"})
            service.set(m, data({{"revision", 3}, {"task", {{"id", "new"}}}}));
        pairwell::TaskActivityPage activity;
        activity.taskID = "t1";
        activity.revision = 4;
        service.set("native_phone_activity", data(encode(activity)));
        pairwell::TaskHistoryPage history;
        history.revision = 4;
        service.set("get_task_history", data(encode(history)));
        service.set("snapshot", data(encode(workspace({task("t1")}))));
        Connection connection;
        connection.enabled = true;
        service.set("connection_status", data(encode(connection)));
        service.set("native_task_changes", data(encode(noChanges(true))));
        service.set("native_phone_handoff", data({{"state", "started"}}));
    }

    PhoneReceipt apply(PhoneRequest::Action action)
    {
        PhoneRequest r{.id = kRequest, .workspaceID = pairwell::Uuid::generate(), .createdAt = {}, .action = action};
        return await(companion::apply(r, *service.service, pairwell::Timestamp{100}));
    }

    ScriptedService service;
};

TEST_F(Apply, EachActionCallsItsOperationWithItsExactInput)
{
    struct Row
    {
        const char *name;
        PhoneRequest::Action action;
        std::vector<std::string> methods;
        json::Value input; // of the last call
    };
    using E = PhoneTaskFieldEdit;
    const Row rows[] = {
        {"loadActivity", PhoneRequest::LoadActivity{"t1", 9}, {"native_phone_activity"},
         {{"taskId", "t1"}, {"limit", 20}, {"beforeSequence", 9}}},
        {"loadCommentActivity", PhoneRequest::LoadCommentActivity{"t1", "c1", {}}, {"native_phone_activity"},
         {{"taskId", "t1"}, {"commentId", "c1"}, {"limit", 20}}},
        {"loadHistory", PhoneRequest::LoadHistory{"t1", {}}, {"get_task_history"}, {{"id", "t1"}, {"limit", 20}}},
        {"restoreRevision", PhoneRequest::RestoreRevision{"t1", "h1", 5}, {"restore_task_revision"},
         {{"requestKey", kKey}, {"id", "t1"}, {"historyID", "h1"}, {"expectedRevision", 5}}},
        {"createProject", PhoneRequest::CreateProject{"Inbox"}, {"create_board"},
         {{"requestKey", kKey}, {"name", "Inbox"}}},
        {"savePlan", PhoneRequest::SavePlan{"t1", "a", "b"}, {"set_task_plan"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedMarkdown", "a"}, {"markdown", "b"}}},
        {"attachFile",
         PhoneRequest::AttachFile{"t1", pairwell::TaskFilePayload{.name = "a.txt", .contentType = "text/plain",
                                                                  .bytes = {'h', 'i'}}},
         {"attach_task_file"},
         {{"requestKey", kKey}, {"taskId", "t1"}, {"name", "a.txt"}, {"contentType", "text/plain"}, {"base64", "aGk="}}},
        {"organizeTask", PhoneRequest::OrganizeTask{"t1", PhoneRequest::TaskDestination::trash},
         {"companion_organize_task"}, {{"requestKey", kKey}, {"id", "t1"}, {"destination", "trash"}}},
        {"create in a new project",
         PhoneRequest::Create{.projectID = "A", .title = "T", .notes = "N", .priority = pairwell::PhoneTaskPriority::high,
                              .sendToAgent = true, .definitionOfDone = {}, .agent = pairwell::PhoneAgent::codex,
                              .model = {}, .dispatchComment = {}, .newProjectName = "New", .planMarkdown = {},
                              .issueType = pairwell::IssueType::bug},
         {"capture_task"},
         {{"requestKey", kKey}, {"boardId", "A"}, {"newProjectName", "New"}, {"title", "T"}, {"notes", "N"},
          {"issueType", "Bug"}, {"priority", "High"}, {"status", "Sent to agent"}, {"agent", "codex"}}},
        {"create without a type",
         PhoneRequest::Create{.projectID = "A", .title = "T", .notes = "", .priority = pairwell::PhoneTaskPriority::none,
                              .sendToAgent = false, .definitionOfDone = {}, .agent = {}, .model = {},
                              .dispatchComment = {}, .newProjectName = {}, .planMarkdown = {}, .issueType = {}},
         {"create_task"},
         {{"requestKey", kKey}, {"boardId", "A"}, {"title", "T"}, {"notes", ""}, {"priority", "None"},
          {"status", "To do"}}},
        {"send", PhoneRequest::Send{"t1", 1, pairwell::PhoneAgent::claude}, {"snapshot", "move_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 1}, {"status", "Sent to agent"},
          {"agent", "claude-code"}}},
        {"complete", PhoneRequest::Complete{"t1", 1}, {"snapshot", "move_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 1}, {"status", "Done"}}},
        {"comment", PhoneRequest::Comment{"t1", "hi"}, {"connection_status", "add_user_comment"},
         {{"requestKey", kKey}, {"taskId", "t1"}, {"text", "hi"},
          {"clientId", "abcdef01-2345-4678-89ab-cdef01234567"}, {"notifyAgent", false}}},
        {"withdrawComment", PhoneRequest::WithdrawComment{"t1", "c1"}, {"withdraw_revision_request"},
         {{"requestKey", kKey}, {"taskId", "t1"}, {"id", "c1"}}},
        {"editNotes", PhoneRequest::EditNotes{"t1", 2, "n"}, {"update_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 2}, {"notes", "n"}}},
        {"editField clearing the due date", PhoneRequest::EditField{"t1", 2, E{E::DueDate{}}}, {"update_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 2}, {"dueDate", nullptr}}},
        {"editField moving the project", PhoneRequest::EditField{"t1", 2, E{E::Project{"B"}}}, {"move_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 2}, {"boardId", "B"}}},
        {"setField without an expected value", PhoneRequest::SetField{"t1", {}, E{E::Title{"x"}}},
         {"companion_set_task_field"},
         {{"requestKey", kKey}, {"id", "t1"}, {"field", "title"}, {"value", "x"}, {"expectedValue", nullptr}}},
        {"forceComplete", PhoneRequest::ForceComplete{"t1"}, {"force_complete_task"},
         {{"requestKey", kKey}, {"id", "t1"}}},
        {"removeArchived for good", PhoneRequest::RemoveArchived{"t1", 2, true}, {"companion_delete_archived_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 2}}},
        {"removeArchived to the trash", PhoneRequest::RemoveArchived{"t1", 2, false}, {"trash_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 2}}},
        {"restoreTrashed", PhoneRequest::RestoreTrashed{"t1", 2}, {"restore_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"expectedRevision", 2}}},
        {"emptyTrash", PhoneRequest::EmptyTrash{8}, {"companion_empty_trash"},
         {{"requestKey", kKey}, {"expectedRevision", 8}}},
        {"manageArchive", PhoneRequest::ManageArchive{{"t1", "t2"}, 8, true}, {"manage_archived_tasks"},
         {{"requestKey", kKey}, {"taskIds", {"t1", "t2"}}, {"expectedRevision", 8}, {"permanently", true}}},
        {"reorderTask", PhoneRequest::ReorderTask{"t1", "A", pairwell::PhoneTaskStatus::working, "t2", true},
         {"companion_reorder_task"},
         {{"requestKey", kKey}, {"id", "t1"}, {"boardId", "A"}, {"status", "In progress"}, {"anchorId", "t2"},
          {"before", true}}},
        {"loadChanges", PhoneRequest::LoadChanges{"t1"}, {"native_task_changes"}, {{"task", "t1"}}},
        {"handOff", PhoneRequest::HandOff{"t1", pairwell::PhoneAgent::codex, "m", {}},
         {"native_phone_handoff", "snapshot"}, json::Value::object()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        service.calls.clear();
        const PhoneReceipt receipt = apply(row.action);
        EXPECT_EQ(receipt.outcome, Outcome::applied);
        EXPECT_EQ(service.methods(), row.methods);
        if (!service.calls.empty() && row.methods.back() != "snapshot") {
            EXPECT_EQ(service.calls.back().second, row.input);
        }
    }
    service.calls.clear();
    apply(PhoneRequest::HandOff{"t1", pairwell::PhoneAgent::codex, "m", {}});
    EXPECT_EQ(service.calls.front().second,
              (json::Value{{"taskId", "t1"}, {"agent", "codex"}, {"requestKey", kKey}, {"model", "m"}}));
    PhoneRequest::Create create;
    create.projectID = "A";
    create.title = "T";
    EXPECT_EQ(apply(create).createdTaskID, "new");
}

TEST_F(Apply, ServiceFailuresBecomeTheListedReceipts)
{
    struct Row
    {
        std::string code;
        std::optional<Outcome> outcome; // none: thrown
    };
    const Row rows[] = {{"AGENT_SETUP_REQUIRED", Outcome::waiting},
                        {"MCP_DISABLED", Outcome::waiting},
                        {"CONFLICT", Outcome::rejected},
                        {"NOT_FOUND", Outcome::rejected},
                        {"IN_TRASH", Outcome::rejected},
                        {"INVALID_ARGUMENT", Outcome::rejected},
                        {"INVALID_STATE", Outcome::rejected},
                        {"EMPTY_COMMENT", Outcome::rejected},
                        {"WITHDRAWN", Outcome::rejected},
                        {"AGENT_ALREADY_RUNNING", Outcome::rejected},
                        {"COMPLETION_PROOF_REQUIRED", Outcome::rejected},
                        {"SERVICE_CLOSED", {}},
                        {"STORAGE", {}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        service.set("update_task", failure(row.code, "Because."));
        if (!row.outcome) {
            EXPECT_THROW(apply(PhoneRequest::EditNotes{"t1", 2, "n"}), ServiceFailure);
            continue;
        }
        const PhoneReceipt receipt = apply(PhoneRequest::EditNotes{"t1", 2, "n"});
        EXPECT_EQ(receipt.outcome, *row.outcome);
        EXPECT_EQ(receipt.message, "Because.");
        EXPECT_FALSE(receipt.revision);
    }
    service.set("get_task_history", failure("NOT_FOUND", "Gone."));
    EXPECT_EQ(apply(PhoneRequest::LoadHistory{"t1", {}}).outcome, Outcome::rejected);
    service.set("native_phone_handoff", failure("STALE_RUN", "Moved on."));
    EXPECT_EQ(apply(PhoneRequest::HandOff{"t1", pairwell::PhoneAgent::codex, {}, {}}).message, "Moved on.");
    service.set("native_phone_handoff", data({{"state", "stopping"}}));
    service.calls.clear();
    const PhoneReceipt stopping = apply(PhoneRequest::HandOff{"t1", pairwell::PhoneAgent::codex, {}, {}});
    EXPECT_EQ(stopping.outcome, Outcome::waiting);
    EXPECT_EQ(stopping.message, "Stopping the current agent…");
    EXPECT_EQ(service.methods(), std::vector<std::string>{"native_phone_handoff"});
    service.set("native_task_changes", data(encode(noChanges(false))));
    const PhoneReceipt noGit = apply(PhoneRequest::LoadChanges{"t1"});
    EXPECT_EQ(noGit.message, "Changes need a git folder on your computer.");
    EXPECT_FALSE(noGit.changes);
}

// The receipt table above against the real service: a task in Trash comes
// back NOT_FOUND there, which the phone gets as a rejected edit with the
// service's words.
TEST(ApplyOnTheService, AnEditOfATrashedTaskIsRejected)
{
    LiveWorkspace live;
    const WorkItem created = live.createTask("Soon in Trash");
    live.organize(created.id, "trash");
    const WorkItem *trashed = live.find(created.id);
    ASSERT_TRUE(trashed);
    ASSERT_TRUE(trashed->deleted);
    const PhoneRequest request{.id = kRequest,
                               .workspaceID = pairwell::Uuid::generate(),
                               .createdAt = {},
                               .action = PhoneRequest::EditNotes{created.id, trashed->revision, "n"}};
    const PhoneReceipt receipt =
        await(companion::apply(request, live.model->store().service(), pairwell::Timestamp{100}));
    EXPECT_EQ(receipt.outcome, Outcome::rejected);
    EXPECT_EQ(receipt.message, "This task is in Trash.");
    EXPECT_FALSE(receipt.revision);
}

// The phone's record of a task's changes counts the files past the service's
// cap and keeps a name's own bytes where it is no UTF-8.
TEST_F(Apply, ChangesKeepTheUnlistedCountAndNamesBytes)
{
    const json::Value file{{"path", "x\uFFFD.txt"}, {"status", "added"},   {"added", 1},
                           {"deleted", 0},          {"binary", false},     {"pathBytes", "eP8udHh0"}};
    service.set("native_task_changes", data({{"repository", true},
                                             {"files", json::Value::array({file})},
                                             {"added", 1},
                                             {"deleted", 0},
                                             {"diff", ""},
                                             {"truncated", true},
                                             {"unlisted", 98}}));
    const PhoneReceipt receipt = apply(PhoneRequest::LoadChanges{"t1"});
    ASSERT_TRUE(receipt.changes);
    EXPECT_EQ(receipt.changes->unlisted, 98);
    EXPECT_EQ(receipt.changes->files.at(0).key(), "x\xff.txt");
    EXPECT_EQ(receipt.changes->summary(), "99 files \u00B7 +1 \u22120");
}

TEST_F(Apply, SendAndCompleteAreRefusedForATaskNoLongerOpen)
{
    WorkItem sent = task("t1", "A", WorkStatus::sent);
    WorkItem assigned = task("t2");
    Workspace w = workspace({sent, assigned});
    w.agentAssignments["t2"] = "run";
    service.set("snapshot", data(encode(w)));
    for (const auto &action : {PhoneRequest::Action{PhoneRequest::Send{"t1", sent.revision, {}}},
                               PhoneRequest::Action{PhoneRequest::Complete{"t2", assigned.revision}}}) {
        service.calls.clear();
        const PhoneReceipt receipt = apply(action);
        EXPECT_EQ(receipt.outcome, Outcome::rejected);
        EXPECT_EQ(receipt.message, "This task is no longer open for manual changes.");
        EXPECT_EQ(service.methods(), std::vector<std::string>{"snapshot"});
    }
    // Another revision: the service's own check decides.
    service.set("move_task", failure("CONFLICT", "Changed."));
    EXPECT_EQ(apply(PhoneRequest::Send{"t1", sent.revision + 1, {}}).message, "Changed.");
}

} // namespace
} // namespace quillmere::test
