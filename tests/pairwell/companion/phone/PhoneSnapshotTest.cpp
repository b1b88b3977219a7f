#include "pairwell/companion/phone/PhoneSnapshot.h"

#include "pairwell/json/Write.h"
#include "tests/support/PinnedText.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

const Uuid kSnapshotWorkspace = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

PhoneSnapshot::Input bareInput()
{
    return PhoneSnapshot::Input{.workspaceID = kSnapshotWorkspace,
                                .revision = 12,
                                .updatedAt = Timestamp{787'000'000.5},
                                .projects = {},
                                .tasks = {},
                                .defaultAgent = std::nullopt,
                                .commentsByTask = std::nullopt,
                                .supportsNoteEditing = false,
                                .supportsFieldEditing = false,
                                .includesCardMetadata = false,
                                .availableAgents = std::nullopt,
                                .agentModels = std::nullopt,
                                .supportsDispatchComments = false,
                                .trashedTasks = std::nullopt,
                                .captureProjectID = std::nullopt,
                                .hostName = std::nullopt,
                                .supportsTaskOverrides = false,
                                .supportsBulkArchive = false,
                                .supportsTaskReordering = false,
                                .supportsTaskOrganization = false,
                                .supportsTaskPlans = false,
                                .supportsTaskTypes = false,
                                .historyByTask = std::nullopt,
                                .activityByTask = std::nullopt,
                                .supportsCommentActivity = false,
                                .includesCompletionDates = false,
                                .agentConnectionReady = std::nullopt,
                                .includesTaskUpdateDates = false,
                                .filesByTask = std::nullopt,
                                .supportsRevisionWithdrawal = false,
                                .includesRunSummaries = false,
                                .supportsPairedMessages = false,
                                .supportsVideoFiles = false,
                                .supportsPairedQuestions = false,
                                .supportsPairedThreads = false,
                                .supportsPairedPermissions = false,
                                .supportsPairedCouncil = false,
                                .supportsPairedStops = false,
                                .keepsProviderActivityOnHost = false,
                                .supportsTaskChanges = false};
}

PhoneTask task(std::string id, std::optional<PhoneRunSummary> run = std::nullopt)
{
    PhoneTask t = json::decodeAs<PhoneTask>(
        json::parse(R"({"assigned":false,"definitionOfDone":"","id":"x","notes":"","priority":"None","projectID":"p1",)"
                    R"("revision":1,"status":"To do","title":"T"})"));
    t.id = std::move(id);
    t.runSummary = std::move(run);
    return t;
}

PhoneRunSummary run(std::string id)
{
    return PhoneRunSummary::make(std::move(id), PhoneAgent::codex, PhoneRunSummary::Phase::working, Timestamp{3}, true,
                                 std::nullopt, std::nullopt, std::nullopt);
}

std::string written(const PhoneSnapshot &s)
{
    return json::write(encode(s), kPhoneSnapshotWriteOptions);
}

} // namespace

TEST(PhoneSnapshotBuild, FlagsOffAndOptionalsAbsentWriteOnlyTheRequiredKeys)
{
    const PhoneSnapshot s = PhoneSnapshot::make(bareInput());
    EXPECT_EQ(written(s), R"({"projects":[],"revision":12,"tasks":[],"updatedAt":787000000.5,"version":1,)"
                          R"("workspaceID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})");
    EXPECT_EQ(s.projectionVersion(), 0);
    EXPECT_FALSE(s.canUseAgents());
}

TEST(PhoneSnapshotBuild, KeepsGeminiOnlyInTheUnfilteredChoices)
{
    PhoneSnapshot::Input in = bareInput();
    in.defaultAgent = PhoneAgent::gemini;
    in.availableAgents = std::vector{PhoneAgent::claude, PhoneAgent::gemini};
    const PhoneSnapshot s = PhoneSnapshot::make(in);
    const json::Value v = encode(s);
    EXPECT_FALSE(v.contains("defaultAgent"));
    EXPECT_EQ(v["availableAgents"], json::parse(R"(["claude-code"])"));
    EXPECT_EQ(v["agentChoices"],
              json::parse(R"({"availableAgents":["claude-code","gemini"],"defaultAgent":"gemini"})"));
    EXPECT_EQ(s.agents(), (PhoneAgentChoices{.defaultAgent = PhoneAgent::gemini,
                                             .availableAgents = std::vector{PhoneAgent::claude, PhoneAgent::gemini},
                                             .agentModels = std::nullopt}));
    EXPECT_GE(s.projectionVersion(), 24);

    in.availableAgents = std::vector{PhoneAgent::gemini};
    in.agentModels = std::vector<AgentModelChoice>{{.agent = PhoneAgent::gemini, .id = "g", .title = "G"},
                                                   {.agent = PhoneAgent::codex, .id = "c", .title = "C"}};
    const PhoneSnapshot onlyGemini = PhoneSnapshot::make(in);
    EXPECT_EQ(onlyGemini.availableAgents, std::vector<PhoneAgent>{});
    ASSERT_TRUE(onlyGemini.agentModels.has_value());
    ASSERT_EQ(onlyGemini.agentModels->size(), 1u);
    EXPECT_EQ(onlyGemini.agentModels->front().id, "c");

    in.availableAgents.reset();
    in.agentModels.reset();
    const PhoneSnapshot noLists = PhoneSnapshot::make(in);
    EXPECT_FALSE(encode(noLists).contains("defaultAgent"));
    EXPECT_FALSE(encode(noLists).contains("agentChoices"));
    EXPECT_EQ(noLists.agents().defaultAgent, std::nullopt);

    // A snapshot from before `agentChoices` reads its settings from the older fields.
    json::Value older = encode(PhoneSnapshot::make(bareInput()));
    older["defaultAgent"] = "codex";
    older["availableAgents"] = {"codex"};
    EXPECT_EQ(json::decodeAs<PhoneSnapshot>(older).agents(),
              (PhoneAgentChoices{.defaultAgent = PhoneAgent::codex,
                                 .availableAgents = std::vector{PhoneAgent::codex},
                                 .agentModels = std::nullopt}));
}

TEST(PhoneSnapshotVersion, NewestCapabilityDecides)
{
    using Setter = void (*)(PhoneSnapshot::Input &);
    const std::pair<Setter, int> rows[] = {
        {[](auto &in) { in.keepsProviderActivityOnHost = true; }, 26},
        {[](auto &in) { in.includesRunSummaries = true; }, 25},
        {[](auto &in) { in.agentModels = std::vector<AgentModelChoice>{}; }, 24},
        {[](auto &in) { in.supportsRevisionWithdrawal = true; }, 24},
        {[](auto &in) { in.filesByTask = PhoneSnapshot::ByTask<std::vector<TaskFile>>{}; }, 23},
        {[](auto &in) { in.includesTaskUpdateDates = true; }, 22},
        {[](auto &in) { in.agentConnectionReady = false; }, 21},
        {[](auto &in) { in.includesCompletionDates = true; }, 20},
        {[](auto &in) { in.supportsCommentActivity = true; }, 19},
        {[](auto &in) { in.activityByTask = PhoneSnapshot::ByTask<TaskActivityPage>{}; }, 18},
        {[](auto &in) { in.historyByTask = PhoneSnapshot::ByTask<TaskHistoryPage>{}; }, 17},
        {[](auto &in) { in.supportsTaskTypes = true; }, 16},
        {[](auto &in) { in.supportsTaskPlans = true; }, 15},
        {[](auto &in) { in.supportsTaskOrganization = true; }, 14},
        {[](auto &in) { in.supportsTaskReordering = true; }, 13},
        {[](auto &in) { in.supportsBulkArchive = true; }, 12},
        {[](auto &in) { in.supportsTaskOverrides = true; }, 11},
        {[](auto &in) { in.hostName = "Mac"; }, 10},
        {[](auto &in) { in.captureProjectID = "p1"; }, 9},
        {[](auto &in) { in.trashedTasks = std::vector<PhoneTrashedTask>{}; }, 8},
        {[](auto &in) { in.supportsDispatchComments = true; }, 7},
        {[](auto &in) { in.supportsNoteEditing = true, in.supportsFieldEditing = true; }, 3},
        {[](auto &in) { in.includesCardMetadata = true; }, 4},
        {[](auto &in) { in.supportsNoteEditing = true; }, 2},
        {[](auto &in) { in.commentsByTask = PhoneSnapshot::ByTask<std::vector<PhoneComment>>{}; }, 1},
        {[](auto &in) {
             in.supportsPairedMessages = in.supportsPairedStops = in.supportsPairedQuestions = true;
             in.supportsPairedPermissions = in.supportsPairedCouncil = in.supportsPairedThreads = true;
             in.supportsVideoFiles = in.supportsTaskChanges = true;
         },
         0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        PhoneSnapshot::Input in = bareInput();
        rows[i].first(in);
        const PhoneSnapshot s = PhoneSnapshot::make(in);
        EXPECT_EQ(s.projectionVersion(), rows[i].second) << "row " << i;
        // The version is a function of the stored fields, so it survives the wire.
        EXPECT_EQ(json::decodeAs<PhoneSnapshot>(json::parse(written(s))).projectionVersion(), rows[i].second);
    }
    // Through the older two fields alone, without `agentChoices`.
    json::Value older = encode(PhoneSnapshot::make(bareInput()));
    older["availableAgents"] = json::Value::array();
    EXPECT_EQ(json::decodeAs<PhoneSnapshot>(older).projectionVersion(), 5);
    older["agentModels"] = json::Value::array();
    EXPECT_EQ(json::decodeAs<PhoneSnapshot>(older).projectionVersion(), 6);
}

TEST(PhoneSnapshotRefresh, ChangesOnlyWithWhatThePhoneMustSee)
{
    PhoneSnapshot::Input in = bareInput();
    in.includesRunSummaries = true;
    in.agentConnectionReady = true;
    in.tasks = {task("t1", run("r1")), task("t2"), task("t1", run("r1-later"))};
    const PhoneSnapshot base = PhoneSnapshot::make(in);
    EXPECT_TRUE(base.canUseAgents());
    const auto runs = base.runsByTask();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.at("t1").id, "r1-later");

    const auto variant = [&](void (*change)(PhoneSnapshot::Input &)) {
        PhoneSnapshot::Input copy = in;
        change(copy);
        return PhoneSnapshot::make(copy).refreshState();
    };
    EXPECT_EQ(variant([](auto &c) { c.tasks[1].title = "Renamed"; }), base.refreshState());
    EXPECT_EQ(variant([](auto &c) { c.commentsByTask = PhoneSnapshot::ByTask<std::vector<PhoneComment>>{}; }).runs,
              base.refreshState().runs);
    EXPECT_NE(variant([](auto &c) { c.hostName = "Studio"; }), base.refreshState());
    // The earlier summary of a repeated task id is shadowed; the later one counts.
    EXPECT_EQ(variant([](auto &c) { c.tasks[0].runSummary->stopRequested = true; }), base.refreshState());
    EXPECT_NE(variant([](auto &c) { c.tasks[2].runSummary->stopRequested = true; }), base.refreshState());
    EXPECT_NE(variant([](auto &c) { c.supportsPairedStops = true; }), base.refreshState());
    EXPECT_NE(variant([](auto &c) { c.agentConnectionReady = false; }), base.refreshState());

    in.includesRunSummaries = false;
    const PhoneSnapshot withoutRuns = PhoneSnapshot::make(in);
    EXPECT_TRUE(withoutRuns.runsByTask().empty());
    EXPECT_TRUE(withoutRuns.refreshState().runs.empty());
}

TEST(PhoneSnapshotCoding, RichSnapshotRoundTripsByteForByte)
{
    PhoneSnapshot::Input in = bareInput();
    in.projects = {PhoneProject{.id = "p1", .name = "Web/App", .createdAt = Timestamp{787'000'000.123}}};
    in.tasks = {task("t1", run("r1"))};
    in.defaultAgent = PhoneAgent::codex;
    in.availableAgents = std::vector{PhoneAgent::codex, PhoneAgent::gemini};
    in.agentModels = std::vector<AgentModelChoice>{{.agent = PhoneAgent::codex, .id = "m", .title = "M"}};
    in.commentsByTask =
        PhoneSnapshot::ByTask<std::vector<PhoneComment>>{{"t1",
                                                          {PhoneComment{.id = "c1",
                                                                        .text = "see https://x/y",
                                                                        .createdAt = "2026-12-14T05:44:11.123Z",
                                                                        .delivery = "delivered",
                                                                        .pickedUpAt = std::nullopt,
                                                                        .source = "user",
                                                                        .actedOnAt = std::nullopt,
                                                                        .activityID = std::nullopt,
                                                                        .activityState = std::nullopt}}}};
    in.filesByTask =
        PhoneSnapshot::ByTask<std::vector<TaskFile>>{{"t1",
                                                      {TaskFile{.id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                                                                .taskId = "t1",
                                                                .name = "a.txt",
                                                                .contentType = "text/plain",
                                                                .byteCount = 1,
                                                                .sha256 = std::string(64, 'a'),
                                                                .createdAt = "2026-12-14T05:44:11Z"}}}};
    in.trashedTasks = std::vector<PhoneTrashedTask>{PhoneTrashedTask{.id = "t9",
                                                                     .projectID = "p1",
                                                                     .title = "Old",
                                                                     .revision = 2,
                                                                     .updatedAt = std::nullopt,
                                                                     .deletedAt = Timestamp{-1.5},
                                                                     .taskKey = "abc-9"}};
    in.captureProjectID = "p1";
    in.hostName = "Mac";
    in.historyByTask = PhoneSnapshot::ByTask<TaskHistoryPage>{
        {"t1", TaskHistoryPage{.taskID = "t1", .revision = 3, .entries = {}, .nextBefore = 4}}};
    in.activityByTask = PhoneSnapshot::ByTask<TaskActivityPage>{
        {"t1", TaskActivityPage{
                   .taskID = "t1", .revision = 3, .entries = {}, .nextBefore = std::nullopt, .commentID = "c1"}}};
    in.agentConnectionReady = false;
    in.supportsNoteEditing = in.supportsFieldEditing = in.includesCardMetadata = in.supportsDispatchComments = true;
    in.supportsTaskOverrides = in.supportsBulkArchive = in.supportsTaskReordering = true;
    in.supportsTaskOrganization = in.supportsTaskPlans = in.supportsTaskTypes = in.supportsCommentActivity = true;
    in.includesCompletionDates = in.includesTaskUpdateDates = in.supportsRevisionWithdrawal = true;
    in.includesRunSummaries = in.supportsPairedMessages = in.supportsVideoFiles = in.supportsPairedQuestions = true;
    in.supportsPairedThreads = in.supportsPairedPermissions = in.supportsPairedCouncil = true;
    in.supportsPairedStops = in.keepsProviderActivityOnHost = in.supportsTaskChanges = true;
    const PhoneSnapshot s = PhoneSnapshot::make(in);
    EXPECT_EQ(s.projectionVersion(), 26);

    const std::string text = written(s);
    EXPECT_NE(text.find(R"("name":"Web/App")"), std::string::npos) << "slashes stay unescaped";
    const PhoneSnapshot back = json::decodeAs<PhoneSnapshot>(json::parse(text));
    EXPECT_EQ(back, s);
    EXPECT_EQ(written(back), text);
    EXPECT_EQ(back.refreshState(), s.refreshState());
    for (const char *flag : {"noteEditing", "pairedStops", "taskChanges", "keepsProviderActivityOnMac"})
        EXPECT_EQ(json::parse(text)[flag], true) << flag;
}

TEST(PhoneSnapshotCoding, ReadsStoredFormsAndRefusesBrokenOnes)
{
    json::Value v = encode(PhoneSnapshot::make(bareInput()));
    v["version"] = 2;
    v["pairedStops"] = false;
    v["keepsProviderActivityOnMac"] = false;
    v["futureFeature"] = true;
    v["macName"] = nullptr;
    const PhoneSnapshot read = json::decodeAs<PhoneSnapshot>(v);
    EXPECT_EQ(read.version, 2);
    EXPECT_FALSE(read.supportsPairedStops());
    EXPECT_EQ(read.keepsProviderActivityOnHost, false);
    const json::Value again = encode(read);
    EXPECT_EQ(again["pairedStops"], false);
    EXPECT_EQ(again["version"], 2);
    EXPECT_FALSE(again.contains("futureFeature"));
    EXPECT_FALSE(again.contains("macName"));

    const json::Value good = encode(PhoneSnapshot::make(bareInput()));
    const struct
    {
        const char *pointer;
        json::Value value;
    } cases[] = {
        {"/version", nullptr},
        {"/version", 1.5},
        {"/workspaceID", "workspace-1"},
        {"/workspaceID", nullptr},
        {"/revision", "12"},
        {"/updatedAt", "2026-12-14T05:44:11Z"},
        {"/projects", nullptr},
        {"/tasks", json::Value::object()},
        {"/tasks/0", json::parse(R"({"id":"t"})")},
        {"/defaultAgent", "claude"},
        {"/availableAgents", json::parse(R"(["codex","Claude"])")},
        {"/agentChoices", json::parse(R"({"defaultAgent":"gpt"})")},
        {"/agentConnectionReady", "yes"},
        {"/commentsByTask", json::parse(R"({"t1":[{"id":"c"}]})")},
        {"/filesByTask", json::parse(R"({"t1":{}})")},
        {"/historyByTask", json::parse(R"({"t1":[]})")},
        {"/activityByTask", json::parse(R"({"t1":{"taskID":"t1","revision":1}})")},
        {"/noteEditing", 1},
        {"/macName", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pointer);
        json::Value bad = good;
        bad[json::Value::json_pointer(c.pointer)] = c.value;
        EXPECT_THROW(json::decodeAs<PhoneSnapshot>(bad), json::DecodeError);
    }
}

// The snapshot as the phone keeps it, every key its readers know: a renamed or
// dropped key would leave a phone reading an older projection.
TEST(PhoneSnapshotCoding, TextIsPinned)
{
    using quillmere::test::pinned;
    const std::string file = R"({"byteCount":1,"contentType":"text\/plain","createdAt":"2026-12-14T05:44:11Z",)"
                             R"("id":"f1","name":"a.txt","sha256":"aa","taskId":"t1"})";
    const std::string task = R"({"assigned":false,"definitionOfDone":"","id":"t1","notes":"","priority":"None",)"
                             R"("projectID":"p1","revision":4,"status":"To do","title":"Fix"})";
    const std::string models = R"([{"agent":"codex","id":"m","title":"M"}])";
    const quillmere::test::PinnedText cases[] = {
        pinned<PhoneSnapshot>(
            "every key",
            R"({"activityByTask":{"t1":{"commentID":"c1","entries":[],"revision":3,"taskID":"t1"}},)"
            R"("agentChoices":{"agentModels":)"
                + models
                + R"(,"availableAgents":["codex","gemini"],"defaultAgent":"gemini"},)"
                  R"("agentConnectionReady":true,"agentModels":)"
                + models
                + R"(,"availableAgents":["codex"],"bulkArchive":true,)"
                  R"("captureProjectID":"p1","cardMetadata":true,"commentActivity":true,"commentsByTask":{"t1":[{)"
                  R"("actedOnAt":"x","activityID":"a","activityState":"done","createdAt":"c","delivery":"delivered","id":"c1",)"
                  R"("pickedUpAt":"p","source":"user","text":"t"}]},"completionDates":true,"defaultAgent":"codex",)"
                  R"("dispatchComments":true,"fieldEditing":true,"filesByTask":{"t1":[)"
                + file
                + R"(]},)"
                  R"("historyByTask":{"t1":{"entries":[],"nextBefore":4,"revision":3,"taskID":"t1"}},)"
                  R"("keepsProviderActivityOnMac":true,"macName":"Mac","noteEditing":true,"pairedCouncil":true,)"
                  R"("pairedMessages":true,"pairedPermissions":true,"pairedQuestions":true,"pairedStops":true,)"
                  R"("pairedThreads":true,"projects":[{"createdAt":787000000.5,"id":"p1","name":"Web"},{"id":"p2",)"
                  R"("name":"Bare"}],"revision":5,"revisionWithdrawal":true,"runSummaries":true,"taskChanges":true,)"
                  R"("taskOrganization":true,"taskOverrides":true,"taskPlans":true,"taskReordering":true,"taskTypes":true,)"
                  R"("taskUpdateDates":false,"tasks":[)"
                + task
                + R"(],"trashedTasks":[{"deletedAt":-1.5,"id":"t9",)"
                  R"("projectID":"p1","revision":2,"taskKey":"abc-9","title":"Old","updatedAt":3},{"id":"t8",)"
                  R"("projectID":"p1","revision":1,"title":"Older"}],"updatedAt":7.87e+08,"version":1,"videoFiles":true,)"
                  R"("workspaceID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})"),
        pinned<PhoneSnapshot>("the required keys alone",
                              R"({"projects":[],"revision":5,"tasks":[],"updatedAt":7.87e+08,"version":1,)"
                              R"("workspaceID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})"),
        pinned<PhoneRunSummary>("a bare run", R"({"agent":"gemini","id":"r","phase":"working","updatedAt":1})"),
        pinned<PhoneRunSummary>("a stopping run", R"({"agent":"codex","id":"r","phase":"working",)"
                                                  R"("stopRequested":true,"updatedAt":1})"),
        pinned<PhoneAgentChoices>("no choices", "{}"),
    };
    quillmere::test::expectPinned(cases);
}
