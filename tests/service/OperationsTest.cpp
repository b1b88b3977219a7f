#include "service/ops/Operations.h"

#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "tests/model/Fixtures.h"
#include "workspace-service/git/GitTimeouts.h"

#include <QString>

#include <gtest/gtest.h>

#include <regex>

namespace quillmere {
namespace {

using ops::Road;

struct Sent
{
    std::string name;
    Road road;
    std::string input;
};

// The key forms the service tells apart: "mac:" or "mac:composer:" and a
// canonical upper-case version 4 UUID, or a key the view kept.
std::string keyForm(const std::string &key)
{
    static const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}";
    if (std::regex_match(key, std::regex("mac:" + uuid)))
        return "<mac key>";
    if (std::regex_match(key, std::regex("mac:composer:" + uuid)))
        return "<composer key>";
    return key;
}

template <class Request> Sent sent(const Request &r)
{
    json::Value input = r.input;
    if (input.contains("requestKey"))
        input["requestKey"] = keyForm(input["requestKey"].get<std::string>());
    return {std::string(r.name), Request::road, pairwell::json::write(input, {.escapeSlashes = false})};
}

TEST(Operations, KeyFormsAreExact)
{
    const struct
    {
        std::string key;
        const char *form;
    } cases[] = {
        {ops::appRequestKey(), "<mac key>"},
        {ops::composerRequestKey(), "<composer key>"},
        {"mac:" + pairwell::newUuidText(), "<mac key>"},
        {"mac:" + QString::fromStdString(pairwell::newUuidText()).toLower().toStdString(), nullptr},
        {"mac:composer:" + pairwell::newUuidText() + "x", nullptr},
        {"mac:phone:" + pairwell::newUuidText(), nullptr},
        {"K-1", "K-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keyForm(c.key), c.form ? std::string(c.form) : c.key);
    }
    EXPECT_NE(ops::appRequestKey(), ops::appRequestKey());
}

TEST(Operations, RequestIdsAreNewLowerCaseUuids)
{
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const std::string first = ops::newRequestId();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, ops::newRequestId());
}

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
    const ops::AgentStart start{.agent = "codex", .model = std::nullopt, .effort = "high", .dispatchComment = " Go\n"};
    const struct
    {
        Sent got;
        Sent expected;
    } cases[] = {
        {sent(ops::snapshot()), {"snapshot", Road::call, "{}"}},
        {sent(ops::changesSince({.log = "L", .revision = 7})),
         {"changes_since", Road::call, R"({"log":"L","revision":7})"}},
        {sent(ops::createBoard("Home")), {"create_board", Road::write, R"({"name":"Home"})"}},
        {sent(ops::setBoardIcon("A", 2, "zap")),
         {"set_board_icon", Road::mutate, R"({"expectedRevision":2,"icon":"zap","id":"A"})"}},
        {sent(ops::getProjectFolder("A")), {"get_project_folder", Road::call, R"({"id":"A"})"}},
        {sent(ops::createTask(newTask)),
         {"create_task", Road::saveNewTask,
          R"({"boardId":"A","issueType":"Bug","notes":"","planMarkdown":"# Plan","priority":"High","status":"To do","title":"T"})"}},
        {sent(ops::captureTask(newTask, "Garden", "K-3")),
         {"capture_task", Road::saveNewTask,
          R"({"boardId":"A","issueType":"Bug","newProjectName":"Garden","notes":"","planMarkdown":"# Plan","priority":"High","requestKey":"K-3","status":"To do","title":"T"})"}},
        {sent(ops::sendStaged(ops::createTaskForAgent(newTask))),
         {"create_task", Road::mutate,
          R"({"boardId":"A","issueType":"Bug","notes":"","planMarkdown":"# Plan","priority":"High","requestKey":"<mac key>","status":"To do","title":"T"})"}},
        {sent(ops::updateTask("t1", 3, changes)),
         {"update_task", Road::write, R"({"dueDate":"2025-05-01","expectedRevision":3,"id":"t1","priority":"None"})"}},
        {sent(ops::moveTask(task, WorkStatus::done, std::nullopt, "t2", false)),
         {"move_task", Road::mutate,
          R"({"afterId":"t2","boardId":"A","expectedRevision":1,"id":"t1","requestKey":"<mac key>","status":"Done"})"}},
        {sent(ops::moveTaskToAgent(task, start)),
         {"move_task", Road::call,
          R"({"agent":"codex","dispatchComment":"Go","effort":"high","expectedRevision":1,"id":"t1","requestKey":"<composer key>","status":"Sent to agent"})"}},
        {sent(ops::startIsolatedTask(task, start)),
         {"native_start_isolated_task", Road::call,
          R"({"agent":"codex","dispatchComment":"Go","effort":"high","expectedRevision":1,"id":"t1","requestKey":"<composer key>","status":"Sent to agent"})"}},
        {sent(ops::reorderAllTasks(WorkStatus::done, 5, {"b", "a"})),
         {"reorder_all_tasks", Road::mutate, R"({"expectedRevision":5,"status":"Done","taskIds":["b","a"]})"}},
        {sent(ops::manageArchivedTasks({"a"}, 5, false)),
         {"manage_archived_tasks", Road::mutate, R"({"expectedRevision":5,"permanently":false,"taskIds":["a"]})"}},
        {sent(ops::addUserComment("t1", "Fix", {}, false, "K-1")),
         {"add_user_comment", Road::mutate,
          R"({"images":[],"notifyAgent":false,"requestKey":"K-1","taskId":"t1","text":"Fix"})"}},
        {sent(ops::addComposerComment("t1", "  Fix\n")),
         {"add_user_comment", Road::call,
          R"({"notifyAgent":true,"requestKey":"<composer key>","taskId":"t1","text":"Fix"})"}},
        {sent(ops::withdrawRevisionRequest("t1", "c1")),
         {"withdraw_revision_request", Road::call, R"({"id":"c1","requestKey":"<mac key>","taskId":"t1"})"}},
        {sent(ops::attachTaskFile<Road::write>("t1", "a.png", "image/png", "AA==")),
         {"attach_task_file", Road::write,
          R"({"base64":"AA==","contentType":"image/png","name":"a.png","requestKey":"<mac key>","taskId":"t1"})"}},
        {sent(ops::getTaskHistory("t1")), {"get_task_history", Road::call, R"({"id":"t1","limit":20})"}},
        {sent(ops::listTaskActivity("t1", 7)),
         {"list_task_activity", Road::call, R"({"beforeSequence":7,"limit":20,"taskId":"t1"})"}},
        {sent(ops::previewDestructiveAction("restore_backup", "/tmp/b.json")),
         {"preview_destructive_action", Road::preview, R"({"action":"restore_backup","path":"/tmp/b.json"})"}},
        {sent(ops::confirmDestructiveAction("tok", "K-2")),
         {"confirm_destructive_action", Road::write, R"({"requestKey":"K-2","token":"tok"})"}},
        {sent(ops::createBackup("/tmp")), {"create_backup", Road::write, R"({"destination":"/tmp","format":"json"})"}},
        {sent(ops::windowState(false)), {"native_window_state", Road::call, R"({"visible":false})"}},
        {sent(ops::saveTaskDraft("t1", "x")), {"native_task_save_draft", Road::enqueue, R"({"task":"t1","text":"x"})"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.name);
        EXPECT_EQ(c.got.name, c.expected.name);
        EXPECT_EQ(c.got.road, c.expected.road);
        EXPECT_EQ(c.got.input, c.expected.input);
    }
}

TEST(Operations, MoveInputsCarryAnchorsAndRevisions)
{
    WorkItem t = test::task("t1", "A", WorkStatus::todo);
    t.revision = 7;
    EXPECT_EQ(pairwell::json::write(ops::moveTaskInput(t, WorkStatus::done, std::nullopt, "t2", false)),
              R"({"afterId":"t2","boardId":"A","expectedRevision":7,"id":"t1","status":"Done"})");
    EXPECT_EQ(pairwell::json::write(ops::moveTaskInput(t, WorkStatus::working, "B", "t2", true)),
              R"({"beforeId":"t2","boardId":"B","expectedRevision":7,"id":"t1","status":"In progress"})");
    json::Value staged = ops::sendStaged(ops::stagedMove(t, WorkStatus::sent)).input;
    staged.erase("requestKey");
    EXPECT_EQ(pairwell::json::write(staged),
              R"({"boardId":"A","expectedRevision":7,"id":"t1","status":"Sent to agent"})");
}

// The companion host's inputs: nulls where the value is absent, "allow" or
// "choices" but never both, the council request as a nested object.
TEST(Operations, BuildPhoneCompanionInputs)
{
    const ops::PairedCommandTarget target{.taskId = "t1",
                                          .expectedRevision = 4,
                                          .runId = "r1",
                                          .commandId = "c1",
                                          .expiresAt = "2026-03-02T08:00:00Z",
                                          .fingerprint = "ab"};
    const auto paired = [](auto request) { return ops::keyed(std::move(request), "paired:D:1:C"); };
    const auto phone = [](auto request) { return ops::keyed(std::move(request), "phone:K"); };
    const std::string pairedHead =
        R"("commandId":"c1","expectedRevision":4,"expiresAt":"2026-03-02T08:00:00Z","fingerprint":"ab")";
    const std::string pairedTail = R"("requestKey":"paired:D:1:C","runId":"r1","taskId":"t1")";
    const struct
    {
        Sent got;
        Sent expected;
    } cases[] = {
        {sent(ops::phoneSnapshot()), {"native_phone_snapshot", Road::call, "{}"}},
        {sent(ops::phoneActivity("t1", 9, "c1")),
         {"native_phone_activity", Road::call, R"({"beforeSequence":9,"commentId":"c1","limit":20,"taskId":"t1"})"}},
        {sent(phone(ops::setTaskField("t1", {.field = "dueDate", .value = {}, .expectedValue = {}, .agent = {},
                                             .model = {}, .dispatchComment = {}}))),
         {"companion_set_task_field", Road::call,
          R"({"expectedValue":null,"field":"dueDate","id":"t1","requestKey":"phone:K","value":null})"}},
        {sent(phone(ops::setTaskField("t1", {.field = "status", .value = "Sent to agent", .expectedValue = "To do",
                                             .agent = pairwell::PhoneAgent::codex, .model = "m",
                                             .dispatchComment = {}}))),
         {"companion_set_task_field", Road::call,
          R"({"agent":"codex","expectedValue":"To do","field":"status","id":"t1","model":"m","requestKey":"phone:K","value":"Sent to agent"})"}},
        {sent(phone(ops::deleteArchivedTask("t1", 3))),
         {"companion_delete_archived_task", Road::call, R"({"expectedRevision":3,"id":"t1","requestKey":"phone:K"})"}},
        {sent(phone(ops::emptyTrash(8))),
         {"companion_empty_trash", Road::call, R"({"expectedRevision":8,"requestKey":"phone:K"})"}},
        {sent(phone(ops::reorderTask("t1", "A", WorkStatus::working, "t2", false))),
         {"companion_reorder_task", Road::call,
          R"({"anchorId":"t2","before":false,"boardId":"A","id":"t1","requestKey":"phone:K","status":"In progress"})"}},
        {sent(phone(ops::phoneHandoff("t1", pairwell::PhoneAgent::gemini, std::nullopt, "Over to you"))),
         {"native_phone_handoff", Road::call,
          R"({"agent":"gemini","note":"Over to you","requestKey":"phone:K","taskId":"t1"})"}},
        {sent(paired(ops::acceptPairedMessage(target, "Hi"))),
         {"native_accept_paired_message", Road::call, "{" + pairedHead + "," + pairedTail + R"(,"text":"Hi"})"}},
        {sent(paired(ops::acceptPairedStop(target))),
         {"native_accept_paired_stop", Road::call, "{" + pairedHead + "," + pairedTail + "}"}},
        {sent(paired(ops::acceptPairedAnswer(target, "q", "dd", false, json::Value{{"x", {"y"}}}))),
         {"native_accept_paired_answer", Road::call,
          R"({"allow":false,)" + pairedHead + R"(,"requestDigest":"dd","requestId":"q",)" + pairedTail + "}"}},
        {sent(paired(ops::acceptPairedAnswer(target, "q", "dd", std::nullopt, json::Value{{"x", {"y"}}}))),
         {"native_accept_paired_answer", Road::call,
          R"({"choices":{"x":["y"]},)" + pairedHead + R"(,"requestDigest":"dd","requestId":"q",)" + pairedTail + "}"}},
        {sent(ops::pairedThreadPage("t1", "r1", 4, "m9")),
         {"native_paired_thread_page", Road::call, R"({"before":"m9","expectedRevision":4,"runId":"r1","taskId":"t1"})"}},
        {sent(ops::watchPairedThread("t1", "r1", 4, "cc")),
         {"native_watch_paired_thread", Road::call, R"({"after":"cc","expectedRevision":4,"runId":"r1","taskId":"t1"})"}},
        {sent(paired(ops::pairedCouncil("t1", "latest", 4, json::Value{{"action", "status"}}))),
         {"native_paired_council", Road::call,
          R"({"expectedRevision":4,"operation":{"action":"status"},"requestKey":"paired:D:1:C","runId":"latest","taskId":"t1"})"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.name);
        EXPECT_EQ(c.got.name, c.expected.name);
        EXPECT_EQ(c.got.road, c.expected.road);
        EXPECT_EQ(c.got.input, c.expected.input);
    }
}

TEST(Operations, BuildAgentAndSettingsInputs)
{
    std::vector<ops::ChatTurn> history;
    for (int i = 0; i < 20; ++i)
        history.push_back({.fromUser = i % 2 == 0, .text = std::to_string(i)});
    const ops::CouncilQuestion council{.taskId = "t1",
                                       .expectedRevision = 2,
                                       .question = "Which?",
                                       .includeTitle = true,
                                       .includeNotes = false,
                                       .includePlan = true,
                                       .files = {"b.md", "a.md"},
                                       .seats = {{.agent = "codex", .model = "m", .effort = "high"},
                                                 {.agent = "gemini", .model = "p", .effort = "low"}},
                                       .synthesis = "claude-code"};
    const ops::GoalChange pause{.action = "pause", .expected = "Ship", .objective = "ignored", .tokenBudget = 9,
                                 .requestKey = "app:K-1"};
    const ops::GoalChange startGoal{.action = "start", .expected = {}, .objective = "Ship", .tokenBudget = {},
                                     .requestKey = "app:K-2"};
    const struct
    {
        Sent got;
        Sent expected;
    } cases[] = {
        {sent(ops::taskConversation("t1", std::nullopt, std::nullopt)),
         {"native_task_conversation", Road::call, R"({"task":"t1"})"}},
        {sent(ops::taskConversation("t1", "r1", 4)),
         {"native_task_conversation", Road::call, R"({"after":4,"childRun":"r1","task":"t1"})"}},
        {sent(ops::steerCodexTurn("t1", 3, "r1", "u1", " more ")),
         {"native_steer_codex_turn", Road::call,
          R"({"expectedRevision":3,"requestKey":"<composer key>","runId":"r1","taskId":"t1","text":"more","turnId":"u1"})"}},
        {sent(ops::taskAnswer("r1", "a1", {{"q1", {"Yes"}}})),
         {"native_task_answer", Road::call, R"({"answers":{"q1":["Yes"]},"approvalId":"a1","runId":"r1"})"}},
        {sent(ops::recoverAgentRun("t1", "r1", 3, " again ", true, "K-3")),
         {"recover_agent_run", Road::call,
          R"({"expectedRevision":3,"expectedRunId":"r1","message":"again","mode":"queue","reopenClosed":true,"requestKey":"K-3","taskId":"t1"})"}},
        {sent(ops::taskConnection(ops::TaskConnectionAction::revoke, "t1")),
         {"native_task_connection_revoke", Road::call, R"({"taskId":"t1"})"}},
        {sent(ops::taskConnection(ops::TaskConnectionAction::open, "t1")),
         {"native_task_connection_open", Road::call, R"({"taskId":"t1"})"}},
        {sent(ops::changeCodexGoal("t1", "r1", 3, pause)),
         {"native_change_codex_goal", Road::call,
          R"({"action":"pause","expected":"Ship","expectedRevision":3,"expectedRunId":"r1","requestKey":"app:K-1","taskId":"t1"})"}},
        {sent(ops::changeCodexGoal("t1", "r1", 3, startGoal)),
         {"native_change_codex_goal", Road::call,
          R"({"action":"start","expectedRevision":3,"expectedRunId":"r1","objective":"Ship","requestKey":"app:K-2","taskId":"t1"})"}},
        {sent(ops::councilStart(ops::councilPreview(council).input, "q-1", "f-1")),
         {"native_task_council_start", Road::call,
          R"({"expectedRevision":2,"files":["a.md","b.md"],"fingerprint":"f-1","includeNotes":false,"includePlan":true,"includeTitle":true,"question":"Which?","requestID":"q-1","seats":{"codex":{"effort":"high","model":"m"},"gemini":{"effort":"low","model":"p"}},"synthesis":"claude-code","taskId":"t1"})"}},
        {sent(ops::taskChanges("t1")), {"native_task_changes", Road::call, R"({"task":"t1"})"}},
        {sent(ops::taskCommitConfirm("t1", 3, "f-1", "q-1", " Fix\n")),
         {"native_task_commit_confirm", Road::call,
          R"({"expectedRevision":3,"fingerprint":"f-1","id":"t1","message":" Fix\n","requestID":"q-1"})"}},
        {sent(ops::taskPushConfirm("t1", 3, "f-1", "q-1")),
         {"native_task_push_confirm", Road::call,
          R"({"expectedRevision":3,"fingerprint":"f-1","id":"t1","requestID":"q-1"})"}},
        {sent(ops::taskPullConfirm("t1", 3, "f-1", "q-1", " Fix ", "")),
         {"native_task_pull_confirm", Road::call,
          R"({"body":"","expectedRevision":3,"fingerprint":"f-1","id":"t1","requestID":"q-1","title":" Fix "})"}},
        {sent(ops::snoozeAttention("t1", "2025-05-01T10:00:00Z", std::nullopt, "a1")),
         {"native_set_agent_attention", Road::call,
          R"({"approvalId":"a1","runId":null,"snoozeUntil":"2025-05-01T10:00:00Z","taskId":"t1"})"}},
        {sent(ops::wakeAttention("t1")),
         {"native_set_agent_attention", Road::call, R"({"snoozeUntil":null,"taskId":"t1"})"}},
        {sent(ops::agentOptions(std::nullopt)), {"native_agent_options", Road::call, "{}"}},
        {sent(ops::startProviderHandoff({.id = "t1",
                                         .expectedRevision = 3,
                                         .expectedRunId = "r1",
                                         .expectedFolder = "/w",
                                         .agent = "gemini",
                                         .model = std::nullopt,
                                         .message = "Take over",
                                         .excerpts = {{.id = "e1", .text = "x"}}})),
         {"native_start_provider_handoff", Road::mutate,
          R"({"agent":"gemini","excerpts":[{"id":"e1","text":"x"}],"expectedFolder":"/w","expectedRevision":3,"expectedRunId":"r1","id":"t1","message":"Take over","requestKey":"<mac key>"})"}},
        {sent(ops::setAgentSettings(
             {.defaultAgent = Agent::gemini, .workingFolder = "/w", .permissionMode = AgentPermission::fullAccess})),
         {"set_agent_settings", Road::mutate,
          R"({"defaultAgent":"gemini","permissionMode":"full-access","workingFolder":"/w"})"}},
        {sent(
             ops::setAgentModels(4, {{.agent = pairwell::PhoneAgent::codex, .id = "m", .title = "M", .hidden = true}})),
         {"set_agent_models", Road::write,
          R"({"expectedCatalogRevision":4,"overrides":[{"agent":"codex","hidden":true,"id":"m","title":"M"}]})"}},
        {sent(ops::setConnection(true)), {"set_connection", Road::call, R"({"enabled":true})"}},
        {sent(ops::installCommunitySkill("s1", "codex", "user", "A")),
         {"install_community_skill", Road::call,
          R"({"agent":"codex","boardId":"A","id":"s1","requestKey":"<mac key>","scope":"user"})"}},
        {sent(ops::dailyConfigureFolder("/b")), {"native_daily_configure", Road::call, R"({"folder":"/b"})"}},
        {sent(ops::dailyConfigureFolder(std::nullopt)), {"native_daily_configure", Road::call, R"({"folder":null})"}},
        {sent(ops::dailyConfigure(false)), {"native_daily_configure", Road::call, R"({"enabled":false})"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.name + " " + c.expected.input);
        EXPECT_EQ(c.got.name, c.expected.name);
        EXPECT_EQ(c.got.road, c.expected.road);
        EXPECT_EQ(c.got.input, c.expected.input);
    }

    // The chat sends only the last sixteen turns, oldest first.
    const json::Value chat = ops::agentChat("Hi", history, "codex", std::nullopt).input;
    ASSERT_EQ(chat.at("history").size(), ops::kChatHistoryLimit);
    EXPECT_EQ(chat.at("history").front(), json::Value({{"role", "user"}, {"text", "4"}}));
    EXPECT_EQ(chat.at("history").back(), json::Value({{"role", "assistant"}, {"text", "19"}}));
    EXPECT_FALSE(chat.contains("projectId"));
}

TEST(Operations, EachWaitsAsLongAsItsWorkTakes)
{
    const struct
    {
        operation::Name name;
        Service::Timeout timeout;
    } cases[] = {
        {operation::snapshot, Service::kReplyTimeout},
        {operation::updateTask, Service::kReplyTimeout},
        {operation::taskAnswer, Service::kReplyTimeout},
        {operation::taskCommitConfirm, Service::kToolTimeout},
        {operation::agentRuntimeStatus, Service::kToolTimeout},
        {operation::taskConnectionOpen, Service::kToolTimeout},
        {operation::startIsolatedTask, Service::kToolTimeout},
        {operation::agentChat, Service::kAgentTimeout},
        {operation::taskText, Service::kAgentTimeout},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(ops::timeoutFor(c.name), c.timeout);
    }
}

// The git actions that talk to a remote wait as long as the service may
// spend on the network for them, and a minute more for the reads around:
// a push's confirmation asks the destination again, then pushes.
TEST(Operations, GitActionsOnARemoteWaitForEveryNetworkStepOfTheService)
{
    using namespace std::chrono;
    for (const operation::Name name : {operation::taskPushPreview, operation::taskPushConfirm,
                                       operation::taskPullPreview, operation::taskPullConfirm}) {
        SCOPED_TRACE(std::string(name));
        EXPECT_GE(ops::timeoutFor(name), 2 * workspace::kGitNetworkTimeout + minutes(1));
    }
}

} // namespace
} // namespace quillmere
