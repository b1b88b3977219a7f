#include "pairwell/json/Write.h"
#include "service/records/Agent.h"
#include "service/records/AgentOptions.h"
#include "service/records/AgentSetupRecords.h"
#include "service/records/CommentRecords.h"
#include "service/records/Comments.h"
#include "service/records/Conversation.h"
#include "service/records/ConversationDraft.h"
#include "service/records/Preview.h"
#include "service/records/ProjectFolder.h"
#include "service/records/RestoreResponse.h"
#include "service/records/RuntimeState.h"
#include "service/records/SettingsRecords.h"
#include "service/records/SkillCatalog.h"
#include "service/records/TaskFileRecords.h"
#include "service/records/TaskTools.h"
#include "service/records/UpdateWork.h"
#include "service/records/WorkspaceSearchResults.h"
#include "tests/support/PinnedText.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;

namespace {

template <class T> void expectRoundTrip(const T &value)
{
    EXPECT_EQ(decodeAs<T>(encode(value)), value);
}

WorkspaceSearchHit hit(std::string kind, std::string title)
{
    return WorkspaceSearchHit{.id = "m1",
                              .kind = std::move(kind),
                              .taskId = "t1",
                              .taskKey = "ABC-001",
                              .taskTitle = "Fix",
                              .project = "Home",
                              .archivedAt = std::nullopt,
                              .title = std::move(title),
                              .excerpt = "",
                              .savedAt = std::nullopt};
}

} // namespace

TEST(ReplyRecords, DecodeStrictlyAndRoundTrip)
{
    EXPECT_EQ(decodeAs<ProjectFolder>(parse(R"({"workingFolder":"","effectiveFolder":"/w","revision":3,"x":1})")),
              (ProjectFolder{.workingFolder = "", .effectiveFolder = "/w", .revision = 3}));
    EXPECT_FALSE(decodeAs<RestoreResponse>(parse(R"({"safetyBackup":null})")).safetyBackup);
    EXPECT_EQ(decodeAs<RestoreResponse>(parse(R"({"safetyBackup":""})")).safetyBackup, "");
    EXPECT_EQ(decodeAs<TaskFileContents>(parse(R"({"base64":"YWJj"})")).bytes,
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    const char *failing[] = {
        R"({"workingFolder":"","effectiveFolder":""})", // ProjectFolder without revision
        R"({"pending":"yes"})",                         // UpdateWork
        R"({"queued":1.5})",                            // CommentCheck
        R"({"base64":"YWJ"})",                          // Contents: not strict base64
        R"({"models":[{"id":"m"}]})",                   // AgentEffortOptions without efforts
        R"({"tasks":[],"conversation":[]})",            // search results without more
    };
    EXPECT_THROW(decodeAs<ProjectFolder>(parse(failing[0])), DecodeError);
    EXPECT_THROW(decodeAs<UpdateWork>(parse(failing[1])), DecodeError);
    EXPECT_THROW(decodeAs<CommentCheck>(parse(failing[2])), DecodeError);
    EXPECT_THROW(decodeAs<TaskFileContents>(parse(failing[3])), DecodeError);
    EXPECT_THROW(decodeAs<AgentEffortOptions>(parse(failing[4])), DecodeError);
    EXPECT_THROW(decodeAs<WorkspaceSearchResults>(parse(failing[5])), DecodeError);

    expectRoundTrip(ProjectFolder{.workingFolder = "/p", .effectiveFolder = "/p", .revision = 2});
    expectRoundTrip(RestoreResponse{.safetyBackup = "/s.json"});
    expectRoundTrip(RestoreResponse{.safetyBackup = std::nullopt});
    expectRoundTrip(UpdateWork{.pending = true});
    expectRoundTrip(ConversationDraft{.text = "draft"});
    expectRoundTrip(CommentCheck{.queued = 2});
    expectRoundTrip(TaskFileContents{.bytes = {0, 255, 10}});
    expectRoundTrip(CommentsResponse{.comments = {}});
    const pairwell::TaskFile file{.id = "F",
                                  .taskId = "T",
                                  .name = "a.txt",
                                  .contentType = "text/plain",
                                  .byteCount = 3,
                                  .sha256 = std::string(64, 'a'),
                                  .createdAt = "2026-01-01T00:00:00.000Z"};
    expectRoundTrip(TaskFileList{.attachments = {file, file}});
    expectRoundTrip(TaskFileAttached{.attachment = file});
    EXPECT_THROW(decodeAs<CommentsResponse>(parse(R"({"comments":[{"id":"c"}]})")), DecodeError);
    expectRoundTrip(AgentEffortOptions{.models = {{.id = "gpt", .efforts = {"low", "high"}}}});
    WorkspaceSearchHit archived = hit("task", "");
    archived.archivedAt = "2026-01-01T00:00:00.000Z";
    expectRoundTrip(WorkspaceSearchResults{.tasks = {archived}, .conversation = {hit("comment", "")}, .more = true});
    // Absent optionals are left out, never written as null.
    EXPECT_EQ(pairwell::json::write(encode(RestoreResponse{.safetyBackup = std::nullopt})), "{}");
}

TEST(AgentOptionsRecords, ReadTheSameReplyTwoWays)
{
    const auto reply = parse(R"({"defaultAgent":"codex","availableAgents":["codex","gemini"],
        "agentModels":[{"agent":"gemini","id":"g2","title":"Gemini 2"}],"needsSetup":false,"workingFolder":"/w",
        "supportsTaskIsolation":false})");
    const AgentOptions send = decodeAs<AgentOptions>(reply);
    EXPECT_EQ(send.defaultAgent, pairwell::PhoneAgent::codex);
    ASSERT_EQ(send.agentModels.size(), 1u);
    EXPECT_EQ(send.agentModels[0].title, "Gemini 2");
    expectRoundTrip(send);
    const ConversationAgentOptions conversation = decodeAs<ConversationAgentOptions>(reply);
    EXPECT_EQ(conversation.availableAgents, (std::vector<Agent>{Agent::codex, Agent::gemini}));
    EXPECT_EQ(conversation.supportsTaskIsolation, false);
    EXPECT_FALSE(conversation.supportsCodexGoals);
    expectRoundTrip(conversation);

    // The Send sheet needs every key; an agent outside the three fails both readers.
    for (const char *key : {"workingFolder", "needsSetup", "agentModels"}) {
        auto partial = reply;
        partial[key] = nullptr;
        EXPECT_THROW(decodeAs<AgentOptions>(partial), DecodeError) << key;
    }
    auto unknown = reply;
    unknown["availableAgents"].push_back("claude");
    EXPECT_THROW(decodeAs<AgentOptions>(unknown), DecodeError);
    EXPECT_THROW(decodeAs<ConversationAgentOptions>(unknown), DecodeError);
}

TEST(WorkspaceSearchHitLabels, FollowTheKind)
{
    const struct
    {
        const char *kind;
        const char *title;
        const char *label;
    } cases[] = {
        {"task", "Notes", "Notes"},     {"comment", "x", "Your request"}, {"message", "Codex", "Codex reply"},
        {"output", "x", "Tool output"}, {"state", "x", "Run status"},     {"unknown", "Thing", "Thing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sourceLabel(hit(c.kind, c.title)), c.label) << c.kind;
    EXPECT_EQ(resultId(hit("message", "")), "t1:message:m1");
}

TEST(SettingsRecords, GoldenFormsRoundTrip)
{
    const struct
    {
        const char *why;
        std::string golden;
        std::function<void(const std::string &)> check;
    } cases[] = {
        {"limits",
         R"({"providers":{"codex":[{"label":"5h","remaining":42.5,"resetsAt":"2026-12-15T15:45:00Z"},{"label":"week","remaining":100.0}]}})",
         [](const std::string &text) {
             const auto report = decodeAs<AgentUsageReport>(parse(text));
             EXPECT_EQ(report.providers.at("codex").size(), 2u);
             EXPECT_FALSE(report.providers.at("codex")[1].resetsAt);
             expectRoundTrip(report);
         }},
        {"model catalog",
         R"({"catalogRevision":3,"defaults":[{"agent":"codex","id":"gpt-5","title":"GPT-5"}],"models":[],"overrides":[{"agent":"codex","hidden":true,"id":"gpt-5","title":"GPT-5"}]})",
         [](const std::string &text) {
             const auto catalog = decodeAs<ModelCatalog>(parse(text));
             EXPECT_EQ(pairwell::json::write(encode(catalog)), text);
             expectRoundTrip(catalog);
         }},
        {"daily status",
         R"({"enabled":true,"folder":"\/b","lastBackupAt":null,"lastError":"","usesDefaultFolder":false})",
         [](const std::string &text) {
             const auto status = decodeAs<DailyBackupStatus>(parse(text));
             EXPECT_EQ(pairwell::json::write(encode(status)), text);
             expectRoundTrip(status);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        c.check(c.golden);
    }
    EXPECT_THROW(decodeAs<ModelCatalog>(parse(R"({"models":[],"defaults":[],"overrides":[]})")), DecodeError);
    EXPECT_THROW(decodeAs<DailyBackupStatus>(parse(R"({"enabled":1,"folder":"/b","usesDefaultFolder":true,"lastError":""})")),
                 DecodeError);
    EXPECT_THROW(decodeAs<AgentUsageReport>(parse(R"({"providers":{"codex":[{"label":"x"}]}})")), DecodeError);
}

// What the service writes of each reply the app reads, every optional key
// present and absent: the bytes both ends keep to.
TEST(ReplyRecords, TextsArePinned)
{
    using quillmere::test::pinned;
    const std::string comment =
        R"({"actedOnAt":"2026-01-02T00:00:00Z","activityID":"a1","activityState":"done","agent":"codex",)"
        R"("createdAt":"2026-01-01T00:00:00Z","delivery":"delivered","id":"c1","images":[{"id":"i1",)"
        R"("mimeType":"image\/png","name":"a.png"}],"pickedUpAt":"2026-01-01T00:01:00Z","source":"user",)"
        R"("steerTurnId":"turn-1","steering":"sent","text":"Look"})";
    const std::string bareComment =
        R"({"createdAt":"2026-01-01T00:00:00Z","delivery":"pending","id":"c2","images":[],"text":"t"})";
    const std::string event =
        R"({"createdAt":"2026-01-01T00:00:00Z","id":"e1","kind":"message","runId":"r1","seq":3,"text":"a\/b",)"
        R"("title":"Codex"})";
    const std::string file = R"({"byteCount":12,"contentType":"image\/png","createdAt":"2026-01-01T00:00:00Z",)"
                             R"("id":"f1","name":"a.png","sha256":"00ff","taskId":"t1"})";
    const quillmere::test::PinnedText cases[] = {
        pinned<SkillCatalog>("skills", R"({"skills":[{"description":"d","id":"a","title":"A"}]})"),
        pinned<CommunityCatalog>(
            "community catalog",
            R"({"categories":[{"id":"c","title":"C"}],"skills":[{"category":"c","description":"d",)"
            R"("id":"a","maker":"M","repository":"o\/n","source":"https:\/\/x","title":"A"}]})"),
        pinned<CommunitySkillStatus>("community status",
                                     R"({"checked":["~\/x"],"skills":[{"id":"a","installed":true,"location":"~\/x\/a",)"
                                     R"("via":"plugin"},{"id":"b","installed":false}]})"),
        pinned<CommunityInstallPlan>("install plan", R"({"command":"c","notes":"n","source":"s","title":"T"})"),
        pinned<AgentDraft>("a full draft",
                           R"({"definitionOfDone":"D","newProjectName":"N","notes":"n","priority":"High",)"
                           R"("projectId":"p","projectName":"P","title":"T"})"),
        pinned<AgentDraft>("a bare draft", R"({"definitionOfDone":"","notes":"","title":"T"})"),
        pinned<ConversationEvent>("an event", event),
        pinned<ConversationPage>("a page with children", R"({"before":4,"children":[)" + event + R"(],"events":[)"
                                                             + event + R"(],"hasMore":true})"),
        pinned<ConversationPage>("a bare page", R"({"events":[],"hasMore":false})"),
        pinned<ConversationComments>("comments", R"({"comments":[)" + comment + "," + bareComment
                                                     + R"(],"composerAccepted":true,"revision":7})"),
        pinned<TaskChildAgent>("a full child",
                               R"({"assignment":"as","effort":"high","lastKnown":true,"model":"m","name":"n",)"
                               R"("parent":"p","state":"running","summary":"s"})"),
        pinned<TaskChildAgent>("a bare child", R"({"name":"n","state":"done"})"),
        pinned<ConnectionState>("a connection", R"({"expiresAt":"2026-01-01T00:00:00Z","value":"v"})"),
        pinned<ConnectionState>("no connection", R"({})"),
        pinned<VerifiedQuote>("a quote", R"({"author":"a"})"),
        pinned<TaskFindResults>("find results",
                                R"({"matches":[{"excerpt":"e","id":"i","kind":"comment","title":"t"}],"more":true})"),
        pinned<TaskSource>("a source", R"({"createdAt":"2026-01-01T00:00:00Z","text":"t","title":"T"})"),
        pinned<TaskSource>("a source without a date", R"({"text":"t","title":"T"})"),
        pinned<AgentOptions>("agent options",
                             R"({"agentModels":[{"agent":"codex","id":"gpt-5","title":"GPT-5"}],)"
                             R"("availableAgents":["claude-code","codex"],"defaultAgent":"codex","needsSetup":false,)"
                             R"("workingFolder":"\/w"})"),
        pinned<ConversationAgentOptions>(
            "conversation agent options",
            R"({"agentModels":[],"availableAgents":["codex"],"defaultAgent":"codex","supportsAgentActions":true,)"
            R"("supportsAgentCouncil":false,"supportsCodexGoals":true,"supportsCodexSteering":true,)"
            R"("supportsProviderHandoff":false,"supportsTaskIsolation":true,"supportsTaskText":true,)"
            R"("workingFolder":"\/w"})"),
        pinned<ConversationAgentOptions>("bare conversation agent options",
                                         R"({"agentModels":[],"availableAgents":[],"defaultAgent":"claude-code"})"),
        pinned<AgentEffortOptions>("efforts", R"({"models":[{"efforts":["low","high"],"id":"m"}]})"),
        pinned<AgentUsageReport>("usage", R"({"providers":{"codex":[{"label":"5h","remaining":42.5,)"
                                          R"("resetsAt":"2026-12-15T15:45:00Z"},{"label":"week","remaining":100}]}})"),
        pinned<DailyBackupStatus>("a backup done",
                                  R"({"enabled":true,"folder":"\/b","lastBackupAt":"2026-01-01T00:00:00Z",)"
                                  R"("lastError":"x","usesDefaultFolder":true})"),
        pinned<WorkspaceSearchResults>(
            "search results",
            R"({"conversation":[{"excerpt":"e","id":"m1","kind":"message","project":"P","savedAt":"s",)"
            R"("taskId":"t1","taskKey":"ABC-001","taskTitle":"T","title":"Codex"}],"more":true,"tasks":[{)"
            R"("archivedAt":"a","excerpt":"e","id":"t1","kind":"task","project":"P","taskId":"t1",)"
            R"("taskKey":"ABC-001","taskTitle":"T","title":"T"}]})"),
        pinned<SetupField>("a setup field", R"({"id":"i","label":"l","value":"v"})"),
        pinned<ProjectSetup>("a project setup", R"({"id":"i","replacing":true})"),
        pinned<SkillInstallStatus>("skill status", R"({"pathLabel":"~\/.x","present":[{"id":"a","present":true}]})"),
        pinned<SkillInstallReceipt>("skill receipt", R"({"outcomes":[{"id":"a","message":"m","status":"failed"},)"
                                                     R"({"id":"b","status":"installed"}]})"),
        pinned<ProjectFolder>("a project folder", R"({"effectiveFolder":"\/e","revision":2,"workingFolder":"\/w"})"),
        pinned<RestoreResponse>("a restore", R"({"safetyBackup":"\/s"})"),
        pinned<RestoreResponse>("a restore without a safety backup", R"({})"),
        pinned<UpdateWork>("update work", R"({"pending":true})"),
        pinned<ConversationDraft>("a draft", R"({"text":"t"})"),
        pinned<CommentsResponse>("comments alone", R"({"comments":[)" + bareComment + "]}"),
        pinned<TaskFileList>("files", R"({"attachments":[)" + file + "]}"),
        pinned<TaskFileAttached>("a file attached", R"({"attachment":)" + file + "}"),
        pinned<CommentCheck>("a comment check", R"({"queued":2})"),
        pinned<TaskFileContents>("file contents", R"({"base64":"AQL\/"})"),
        pinned<AgentSettings>("agent settings",
                              R"({"defaultAgent":"gemini","permissionMode":"full-access","workingFolder":"\/w"})"),
        pinned<Connection>("a connection", R"({"configFile":"\/c","enabled":true,"endpoint":"http:\/\/127.0.0.1:1",)"
                                           R"("error":"","running":true})"),
        pinned<Connection>("a connection without an endpoint",
                           R"({"configFile":"\/c","enabled":false,"error":"e","running":false})"),
        pinned<Preview>("a preview", R"({"action":"restore_backup","summary":{"boards":1,"count":2,"path":"\/p",)"
                                     R"("tasks":3,"trash":4},"token":"t"})"),
        pinned<RuntimeState>("the runtime", R"({"installed":true})"),
    };
    quillmere::test::expectPinned(cases);
}
