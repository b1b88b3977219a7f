// The Agent Council's consultations through the real service executable,
// with the fake agent on its PATH as claude, codex and gemini.
#include "pairwell/json/Base64.h"
#include "service/records/AgentTools.h"
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/FakeAgentService.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <QThread>

#include <csignal>
#include <functional>

using namespace quillmere::workspace::test;
using Json = nlohmann::json;

namespace {

std::vector<Json> failing()
{
    return {
        {{"readAll", "prompt"}}, {{"err", "{\"error\":{\"message\":\"The model is overloaded.\"}}"}}, {{"exit", 1}}};
}

class CouncilRunTest : public FakeAgentServiceTest
{
protected:
    void start()
    {
        startService();
        const std::string board =
            service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
        taskId = service->call("create_task", {{"boardId", board},
                                               {"title", "Fix the login"},
                                               {"notes", "Secret notes"},
                                               {"status", "To do"},
                                               {"priority", "None"},
                                               {"requestKey", "mac:t"}})["data"]["task"]["id"];
    }

    Value ok(const std::string &name, const Value &input)
    {
        const Value reply = service->call(name, input);
        EXPECT_TRUE(reply.contains("data")) << name << ": " << reply.dump();
        return reply.value("data", Value());
    }

    Value input(const std::string &synthesis = "claude-code")
    {
        const Value task = ok("get_task", {{"id", taskId}})["task"];
        return {{"taskId", taskId},
                {"expectedRevision", task["revision"]},
                {"question", "Which way should the login go?"},
                {"includeTitle", true},
                {"includeNotes", false},
                {"includePlan", false},
                {"files", files},
                {"seats",
                 {{"claude-code", {{"model", "opus"}, {"effort", "high"}}},
                  {"codex", {{"model", "gpt-5"}, {"effort", "low"}}},
                  {"gemini", {{"model", "pro"}, {"effort", "medium"}}}}},
                {"synthesis", synthesis}};
    }

    // Reviews and starts; the start's input is kept for a second press.
    Value startRun(const std::string &requestId, const std::string &synthesis = "claude-code")
    {
        Value in = input(synthesis);
        const Value review = ok("native_task_council_preview", in);
        in["requestID"] = requestId;
        in["fingerprint"] = review["fingerprint"];
        lastStart = in;
        return ok("native_task_council_start", in);
    }

    Value status(const std::optional<std::string> &runId = std::nullopt)
    {
        Value in{{"taskId", taskId}};
        if (runId)
            in["runId"] = *runId;
        return ok("native_task_council_status", in)["run"];
    }

    Value waitFor(const std::function<bool(const Value &)> &done, int ms = quillmere::test::kProcessAnswerMs)
    {
        Value run;
        for (int waited = 0; waited < ms; waited += 50) {
            run = status();
            if (!run.is_null() && done(run))
                return run;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "the run never got there: " << run.dump();
        return run;
    }

    Value waitSettled()
    {
        return waitFor([](const Value &r) { return r["state"] != "consulting" && r["state"] != "synthesizing"; });
    }

    Value retry(const std::string &runId, const std::string &agent)
    {
        return service->call("native_task_council_retry", {{"taskId", taskId}, {"runId", runId}, {"agent", agent}});
    }

    static const Value &seat(const Value &run, const std::string &agent)
    {
        for (const auto &s : run["seats"])
            if (s["agent"] == agent)
                return s;
        static const Value none;
        return none;
    }

    std::string taskId;
    Value files = Value::array();
    Value lastStart;
};

} // namespace

TEST_F(CouncilRunTest, AdvisersGetExactlyTheReviewAndTheRecommendationReachesTheConversation)
{
    for (const char *persona : {"claude", "codex", "gemini"})
        fake.script(echoing(persona), persona);
    start();
    const std::string fileText = "The login form posts to /session.\n";
    files = {ok("attach_task_file",
                {{"taskId", taskId},
                 {"name", "flow.md"},
                 {"contentType", "text/markdown"},
                 {"base64", pairwell::json::base64Encode(std::string_view(fileText))}})["attachment"]["id"]};

    const Value started = startRun("req-1");
    EXPECT_EQ(started["state"], "consulting");
    for (const auto &s : started["seats"])
        EXPECT_EQ(s["state"], "queued") << s.dump();
    const std::string runId = started["id"];
    const Value run = waitSettled();
    ASSERT_EQ(run["state"], "complete") << run.dump();
    EXPECT_NO_THROW(pairwell::json::decodeAs<quillmere::council::Run>(run));

    const std::string expectedPrompt =
        "## Question\n\nWhich way should the login go?\n\n## Task title\n\nFix the login\n\n"
        "## flow.md\n\n"
        + fileText + "\n" + "\n"; // stdin's line end
    for (const char *agent : {"claude-code", "codex", "gemini"}) {
        SCOPED_TRACE(agent);
        const Value &s = seat(run, agent);
        EXPECT_EQ(s["state"], "answered");
        EXPECT_EQ(s["attempts"], 1);
        EXPECT_EQ(s["usage"]["scope"], "reported");
        const std::string answer = s["answer"];
        // Gemini's folder holds only its own settings folder.
        const int entries = agent == std::string("gemini") ? 1 : 0;
        EXPECT_TRUE(answer.starts_with("cwd={\"entries\":" + std::to_string(entries) + ",\"mode\":\"700\"}\n"))
            << answer;
        EXPECT_TRUE(answer.ends_with(expectedPrompt)) << answer;
        EXPECT_EQ(answer.find("Secret notes"), std::string::npos) << "notes were not included";
    }
    const std::string recommendation = run["recommendation"];
    EXPECT_EQ(run["synthesisState"], "answered");
    EXPECT_EQ(run["recommendationOutdated"], false);
    EXPECT_NE(recommendation.find("## The answer of Gemini"), std::string::npos) << "the synthesis reads the answers";
    EXPECT_EQ(run["synthesisUsage"]["costEstimateUSD"], 0.01);

    // Each job: one process in an empty private folder, removed afterwards,
    // with the seat's model, effort and no tools.
    const auto records = fake.records();
    ASSERT_EQ(records.size(), 4u) << "three advisers and one synthesis";
    // Codex: none of its own tools, and the catalogue in the job's own Codex
    // folder (below).
    std::vector<std::string> codexArgs = {"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check"};
    for (const char *feature :
         {"shell_tool", "view_image", "apps", "plugins", "browser_use", "in_app_browser", "computer_use",
          "image_generation", "multi_agent", "tool_suggest", "skill_search", "goals", "sleep_tool"})
        codexArgs.insert(codexArgs.end(), {"-c", std::string("features.") + feature + "=false"});
    codexArgs.insert(codexArgs.end(),
                     {"-c", "web_search=\"disabled\"", "-c", "tools.experimental_request_user_input.enabled=false",
                      "-c", "model_catalog_json=<catalogue>", "--model=gpt-5", "-c", "model_reasoning_effort=\"low\"",
                      "-"});
    const struct
    {
        const char *persona;
        std::vector<std::string> args;
    } forms[] = {
        {"claude",
         {"-p", "--output-format", "json", "--permission-mode", "plan", "--model=opus", "--effort=high", "--tools", "",
          "--strict-mcp-config"}},
        {"codex", codexArgs},
        {"gemini",
         {"-p", "", "--output-format", "json", "--approval-mode", "plan", "--skip-trust", "--model=pro", "--extensions",
          "none", "--allowed-mcp-server-names", "quillmere"}},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.persona);
        const auto it =
            std::find_if(records.begin(), records.end(), [&](const Json &r) { return r["persona"] == form.persona; });
        ASSERT_NE(it, records.end());
        auto argv = (*it)["argv"].get<std::vector<std::string>>();
        for (auto &arg : argv)
            if (arg.starts_with("model_catalog_json=")) {
                const std::filesystem::path catalogue = Json::parse(arg.substr(19)).get<std::string>();
                EXPECT_EQ(catalogue.filename(), "model-catalog.json");
                EXPECT_EQ(catalogue.parent_path().parent_path().parent_path().parent_path(), profile / "runs");
                arg = "model_catalog_json=<catalogue>";
            }
        EXPECT_EQ(argv, form.args);
        const std::filesystem::path cwd = (*it)["cwd"].get<std::string>();
        EXPECT_EQ(form.persona == std::string("gemini") ? cwd.parent_path().parent_path() : cwd.parent_path(),
                  profile / "runs");
        EXPECT_FALSE(std::filesystem::exists(cwd));
        // Gemini works in a private folder of its own whose settings leave
        // out its tools; they go with the job.
        if (form.persona == std::string("gemini")) {
            EXPECT_EQ((*it)["env"].value("GEMINI_CLI_TRUST_WORKSPACE", ""), "true");
            EXPECT_FALSE((*it)["env"].contains("GEMINI_CLI_SYSTEM_SETTINGS_PATH"));
        }
    }

    // The conversation holds the recommendation, naming the council run.
    const Value events = ok("native_task_conversation", {{"task", taskId}})["events"];
    const auto result = std::find_if(events.begin(), events.end(),
                                     [&](const Value &e) { return e["id"] == "council-result:" + runId; });
    ASSERT_NE(result, events.end()) << events.dump();
    EXPECT_EQ((*result)["kind"], "message");
    EXPECT_EQ((*result)["runId"], runId);
    EXPECT_EQ((*result)["text"], recommendation);
    EXPECT_TRUE(service->waitForEvent("task-run"));

    // The same start again answers the run it started, and starts nothing.
    EXPECT_EQ(ok("native_task_council_start", lastStart)["id"], runId);
    EXPECT_EQ(fake.records().size(), 4u);
    EXPECT_EQ(status(runId)["id"], runId);
    EXPECT_TRUE(status("no-such-run").is_null());
}

TEST_F(CouncilRunTest, AStartRefusesAReviewTheTaskNoLongerMatches)
{
    for (const char *persona : {"claude", "codex", "gemini"})
        fake.script(echoing(persona), persona);
    start();
    EXPECT_TRUE(status().is_null()) << "no run yet is no error";
    Value in = input();
    const Value review = ok("native_task_council_preview", in);
    in["requestID"] = "req-stale";

    in["fingerprint"] = std::string(64, '0');
    const Value stale = service->call("native_task_council_start", in);
    EXPECT_EQ(stale["error"]["code"], "CONFLICT") << stale.dump();
    EXPECT_EQ(stale["error"]["message"], "The task changed after the review. Review the consultation again.");

    // Another input than the one reviewed gives another review.
    in["includeNotes"] = true;
    in["fingerprint"] = review["fingerprint"];
    EXPECT_EQ(service->call("native_task_council_start", in)["error"]["code"], "CONFLICT");
    EXPECT_TRUE(fake.records().empty());
    EXPECT_TRUE(status().is_null());
}

TEST_F(CouncilRunTest, AdvisersAndTheSynthesisAreAskedAgainAtMostThreeTimes)
{
    fake.script(echoing("claude"), "claude");
    fake.script(echoing("codex"), "codex");
    fake.script(failing(), "gemini");
    start();
    const std::string runId = startRun("req-1")["id"];
    Value run = waitSettled();
    ASSERT_EQ(run["state"], "partial") << run.dump();
    EXPECT_EQ(seat(run, "gemini")["state"], "failed");
    EXPECT_EQ(seat(run, "gemini")["failure"], "The model is overloaded.");
    EXPECT_FALSE(run.contains("failure") && !run["failure"].is_null()) << "the recommendation was written";
    const std::string first = run["recommendation"];

    // An answered adviser cannot be asked again; an unknown role is refused.
    EXPECT_EQ(retry(runId, "claude-code")["error"]["code"], "CONFLICT");
    EXPECT_EQ(retry(runId, "copilot")["error"]["code"], "INVALID_ARGUMENT");

    // Gemini fails once more, then answers: the recommendation is outdated.
    Value again = retry(runId, "gemini");
    EXPECT_EQ(again["data"]["state"], "consulting") << again.dump();
    run = waitSettled();
    EXPECT_EQ(seat(run, "gemini")["attempts"], 2);
    EXPECT_EQ(run["recommendationOutdated"], false);
    fake.script(echoing("gemini"), "gemini");
    ASSERT_TRUE(retry(runId, "gemini").contains("data"));
    run = waitSettled();
    EXPECT_EQ(seat(run, "gemini")["state"], "answered");
    EXPECT_EQ(seat(run, "gemini")["attempts"], 3);
    EXPECT_EQ(run["recommendationOutdated"], true);
    EXPECT_EQ(run["recommendation"], first) << "kept until the user updates it";
    EXPECT_EQ(run["state"], "complete");

    // "Update recommendation": twice more, then refused.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(retry(runId, "synthesis")["data"]["state"], "synthesizing");
        run = waitSettled();
        EXPECT_EQ(run["synthesisAttempts"], attempt);
        EXPECT_EQ(run["recommendationOutdated"], false);
    }
    const Value refused = retry(runId, "synthesis");
    EXPECT_EQ(refused["error"]["code"], "CONFLICT");
    EXPECT_FALSE(refused["error"]["message"].get<std::string>().empty());
    EXPECT_NE(run["recommendation"].get<std::string>().find("## The answer of Gemini"), std::string::npos);
}

TEST_F(CouncilRunTest, ARecommendationNotWrittenSaysWhy)
{
    // Gemini signed out: its adviser and the synthesis it was chosen for
    // are unavailable, while the other advisers answer.
    fake.script(echoing("claude"), "claude");
    fake.script(echoing("codex"), "codex");
    fake.script({{{"readAll", "prompt"}},
                 {{"err", "{\"error\":{\"message\":\"Not logged in. Please run /login.\"}}"}},
                 {{"exit", 1}}},
                "gemini");
    start();
    startRun("req-1", "gemini");
    const Value run = waitSettled();
    EXPECT_EQ(run["state"], "partial") << run.dump();
    EXPECT_EQ(seat(run, "claude-code")["state"], "answered");
    EXPECT_EQ(seat(run, "gemini")["state"], "unavailable");
    EXPECT_EQ(run["synthesisState"], "unavailable") << run.dump();
    ASSERT_TRUE(run.contains("failure") && run["failure"].is_string()) << run.dump();
    EXPECT_EQ(run["failure"], "The recommendation wasn’t written: Not logged in. Please run /login.");
}

// An adviser whose agent is missing from the PATH was never usable: it is
// unavailable, not failed, and may still be asked again once installed.
TEST_F(CouncilRunTest, AnAdviserWhoseAgentIsNotInstalledIsUnavailable)
{
    fake.script(echoing("claude"), "claude");
    fake.script(echoing("codex"), "codex");
    std::filesystem::remove(std::filesystem::path(fake.binFolder()) / "gemini");
    start();
    const std::string runId = startRun("req-1")["id"];
    const Value run = waitSettled();
    EXPECT_EQ(run["state"], "partial") << run.dump();
    EXPECT_EQ(seat(run, "codex")["state"], "answered");
    EXPECT_EQ(seat(run, "gemini")["state"], "unavailable") << run.dump();
    EXPECT_EQ(seat(run, "gemini")["failure"], "Gemini isn’t installed on this computer.");
    EXPECT_TRUE(retry(runId, "gemini").contains("data"));
    EXPECT_EQ(seat(waitSettled(), "gemini")["state"], "unavailable");
}

TEST_F(CouncilRunTest, AnAdviserAtThreeAttemptsAndARunningConsultationAreRefused)
{
    fake.script(echoing("claude"), "claude");
    fake.script(failing(), "codex");
    fake.script(failing(), "gemini");
    start();
    const std::string runId = startRun("req-1")["id"];
    waitSettled();
    for (int attempt = 2; attempt <= 3; ++attempt) {
        ASSERT_TRUE(retry(runId, "codex").contains("data"));
        EXPECT_EQ(seat(waitSettled(), "codex")["attempts"], attempt);
    }
    const Value refused = retry(runId, "codex");
    EXPECT_EQ(refused["error"]["code"], "CONFLICT");
    EXPECT_EQ(refused["error"]["message"], "Codex was already asked three times in this consultation.");

    // While a retry runs, nothing else may be asked.
    fake.script({{{"sleepMs", 60'000}}}, "gemini");
    ASSERT_TRUE(retry(runId, "gemini").contains("data"));
    EXPECT_EQ(retry(runId, "synthesis")["error"]["code"], "CONFLICT");
    EXPECT_EQ(service->call("native_task_council_cancel", {{"taskId", taskId}, {"runId", runId}})["data"]["state"],
              "canceled");
}

TEST_F(CouncilRunTest, ACancelEndsEveryProcessOfTheRun)
{
    // Never ends, with a child in its process group.
    const std::vector<Json> endless{{{"grandchild", true}}, {{"sleepMs", 600'000}}};
    for (const char *persona : {"claude", "codex", "gemini"})
        fake.script(endless, persona);
    start();
    const std::string runId = startRun("req-1")["id"];
    waitFor([](const Value &r) {
        return std::all_of(r["seats"].begin(), r["seats"].end(),
                           [](const Value &s) { return s["state"] == "working"; });
    });
    // One consultation of a task at a time.
    Value second = input();
    second["requestID"] = "req-2";
    second["fingerprint"] = ok("native_task_council_preview", second)["fingerprint"];
    const Value busy = service->call("native_task_council_start", second);
    EXPECT_EQ(busy["error"]["code"], "CONFLICT") << busy.dump();

    std::vector<pid_t> pids;
    waitUntil(
        [&] {
            pids = fake.pids();
            return pids.size() >= 6;
        },
        quillmere::test::kProcessAnswerMs);
    ASSERT_EQ(pids.size(), 6u) << "three agents and their children";

    const Value canceled = ok("native_task_council_cancel", {{"taskId", taskId}, {"runId", runId}});
    EXPECT_EQ(canceled["state"], "canceled");
    for (const auto &s : canceled["seats"])
        EXPECT_EQ(s["state"], "interrupted");
    for (const pid_t pid : pids)
        EXPECT_TRUE(waitUntil([&] { return quillmere::test::processEnded(pid); }, quillmere::test::kProcessAnswerMs))
            << "process " << pid << " is gone";
    // A final run is answered as it is.
    EXPECT_EQ(ok("native_task_council_cancel", {{"taskId", taskId}, {"runId", runId}}), canceled);
    EXPECT_EQ(status()["state"], "canceled");
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(profile / "runs", ec))
        EXPECT_FALSE(entry.path().filename().string().starts_with("council-")) << entry.path();
}

TEST_F(CouncilRunTest, ARunActiveWhenTheServiceStopsIsInterrupted)
{
    for (const char *persona : {"claude", "codex", "gemini"})
        fake.script({{{"sleepMs", 600'000}}}, persona);
    start();
    const std::string runId = startRun("req-1")["id"];
    waitFor([](const Value &r) { return seat(r, "gemini")["state"] == "working"; });
    service->closeAndWait();
    startService();
    const Value run = status(runId);
    EXPECT_EQ(run["state"], "interrupted") << run.dump();
    for (const auto &s : run["seats"])
        EXPECT_EQ(s["state"], "interrupted");
    // An interrupted adviser may be asked again; its answer is then the
    // one the recommendation is written from.
    fake.script(echoing("gemini"), "gemini");
    fake.script(echoing("claude"), "claude");
    ASSERT_TRUE(retry(runId, "gemini").contains("data"));
    const Value settled = waitSettled();
    EXPECT_EQ(seat(settled, "gemini")["state"], "answered");
    EXPECT_EQ(settled["state"], "partial");
    EXPECT_EQ(settled["synthesisState"], "answered");
}
