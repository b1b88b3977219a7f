#include "pairwell/json/Write.h"
#include "service/records/AgentOptions.h"
#include "service/records/CommentRecords.h"
#include "service/records/ConversationDraft.h"
#include "service/records/DesktopTaskFiles.h"
#include "service/records/ProjectFolder.h"
#include "service/records/RestoreResponse.h"
#include "service/records/SettingsRecords.h"
#include "service/records/UpdateWork.h"
#include "service/records/WorkspaceSearchResults.h"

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
