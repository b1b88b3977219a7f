#include "pairwell/json/Base64.h"
#include "service/records/AgentTools.h"
#include "tests/workspace-service/ServiceFixture.h"

#include <fstream>
#include <functional>

namespace quillmere::workspace::test {
namespace {

// A service that finds Claude Code and Codex (stand-ins that never run
// here) but not Gemini, with a model catalogue of its own.
class CouncilTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        const auto tools = profile.parent_path() / "tools";
        std::filesystem::create_directories(tools);
        writeScript(tools / "claude", "exit 1");
        writeScript(tools / "codex", "exit 1");
        reopen({tools});
        const std::string boardId = board("Site");
        taskValue = task(boardId, "Fix the login");
        taskId = taskValue["id"];
    }

    void configure(WorkspaceService::Options &options) override
    {
        const auto file = profile.parent_path() / "agent-catalog.json";
        std::ofstream(file) << R"({"claude-code": [{"id": "opus", "title": "Opus", "efforts": ["low", "medium", "high"]}],
            "codex": [{"id": "gpt-5", "title": "GPT-5", "efforts": ["low", "high"]}, {"id": "mini", "title": "Mini", "efforts": []}],
            "gemini": [{"id": "pro", "title": "Pro", "efforts": []}]})";
        options.catalogFile = file;
    }

    std::string attach(const std::string &name, const std::string &bytes, const std::string &type = "text/plain")
    {
        const Value reply = ok("attach_task_file", {{"taskId", taskId},
                                                    {"name", name},
                                                    {"contentType", type},
                                                    {"base64", pairwell::json::base64Encode(std::string_view(bytes))}});
        return reply["attachment"]["id"].get<std::string>();
    }

    Value input(const std::string &question = "Which way?")
    {
        return {{"taskId", taskId},
                {"expectedRevision", findTask(taskId)["revision"]},
                {"question", question},
                {"includeTitle", true},
                {"includeNotes", false},
                {"includePlan", true},
                {"files", Value::array()},
                {"seats",
                 {{"claude-code", {{"model", "opus"}, {"effort", "high"}}},
                  {"codex", {{"model", "custom-1"}, {"effort", "low"}}},
                  {"gemini", {{"model", "pro"}, {"effort", "medium"}}}}},
                {"synthesis", "codex"}};
    }

    Value taskValue;
    std::string taskId;
};

TEST_F(CouncilTest, OptionsSeatEachAgentInOrderWithTheTasksFiles)
{
    const std::string file = attach("notes.txt", "hello");
    const auto options = pairwell::json::decodeAs<council::Options>(ok("native_task_council_options", {{"taskId", taskId}}));
    ASSERT_EQ(options.seats.size(), 3u);
    const struct
    {
        Agent agent;
        bool installed;
        std::size_t choices;
        const char *model;
        const char *effort;
    } expected[] = {{Agent::claude, true, 1, "opus", "medium"},
                    {Agent::codex, true, 2, "gpt-5", "low"},
                    {Agent::gemini, false, 1, "pro", ""}}; // Gemini takes no effort
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(options.seats[i].agent, expected[i].agent);
        EXPECT_EQ(options.seats[i].installed, expected[i].installed);
        EXPECT_EQ(options.seats[i].choices.size(), expected[i].choices);
        EXPECT_EQ(options.seats[i].model, expected[i].model);
        EXPECT_EQ(options.seats[i].effort, expected[i].effort);
    }
    ASSERT_EQ(options.files.size(), 1u);
    EXPECT_EQ(options.files[0].id, file);
    EXPECT_EQ(error("native_task_council_options", {{"taskId", "missing"}})["code"], "NOT_FOUND");
}

TEST_F(CouncilTest, TheReviewHoldsExactlyWhatIsShared)
{
    ok("update_task", {{"id", taskId}, {"expectedRevision", findTask(taskId)["revision"]}, {"notes", "Secret notes"}});
    const std::string small = attach("b.md", "# Plan B\n");
    const std::string big = attach("a.log", std::string(70'000, 'x'));
    Value in = input(" Which way? ");
    in["files"] = {small, big};
    const auto review = pairwell::json::decodeAs<council::Review>(ok("native_task_council_preview", in));

    EXPECT_EQ(review.question, " Which way? ");
    // Notes were not included; an empty plan is left out.
    ASSERT_EQ(review.context.size(), 3u);
    EXPECT_EQ(review.context[0].name, "Task title");
    EXPECT_EQ(review.context[0].text, "Fix the login");
    EXPECT_EQ(review.context[1].name, "b.md");
    EXPECT_EQ(review.context[1].text, "# Plan B\n");
    EXPECT_EQ(review.context[2].name, "a.log");
    EXPECT_TRUE(review.context[2].text.starts_with(std::string(65'536, 'x') + "\n\n["));
    ASSERT_EQ(review.seats.size(), 3u);
    EXPECT_EQ(review.seats[0].modelTitle, "Opus");
    EXPECT_EQ(review.seats[1].modelTitle, "custom-1"); // a model the list does not hold keeps its id
    EXPECT_EQ(review.seats[1].effectiveModel, "custom-1");
    EXPECT_FALSE(review.seats[2].installed);
    EXPECT_EQ(review.seats[0].effort, "high");
    EXPECT_EQ(review.seats[2].effort, "") << "the effort sent for Gemini would not apply";
    EXPECT_EQ(review.synthesis, Agent::codex);
    EXPECT_EQ(review.fingerprint.size(), 64u);

    // The same input gives the same fingerprint; a new revision another.
    EXPECT_EQ(ok("native_task_council_preview", in)["fingerprint"], review.fingerprint);
    ok("update_task", {{"id", taskId}, {"expectedRevision", findTask(taskId)["revision"]}, {"notes", "Other"}});
    Value later = input(" Which way? ");
    later["files"] = {small, big};
    EXPECT_NE(ok("native_task_council_preview", later)["fingerprint"], review.fingerprint);
    const Value stale = error("native_task_council_preview", in);
    EXPECT_EQ(stale["code"], "CONFLICT");
}

TEST_F(CouncilTest, TheReviewRefusesWhatCannotBeAsked)
{
    const std::string binary = attach("logo.png", std::string("\x89PNG\0\x01", 6), "image/png");
    const std::string a = attach("a.txt", "a");
    const std::string b = attach("b.txt", "b");
    std::string longest;
    for (int i = 0; i < 1250; ++i)
        longest += "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units each
    const struct
    {
        const char *why;
        std::function<void(Value &)> change;
        const char *code;
        const char *mentions;
    } cases[] = {
        {"a blank question", [](Value &in) { in["question"] = " \n\t"; }, "INVALID_ARGUMENT", "question"},
        {"2,501 units", [&](Value &in) { in["question"] = longest + "?"; }, "INVALID_ARGUMENT", "question"},
        {"three files", [&](Value &in) { in["files"] = {a, b, binary}; }, "INVALID_ARGUMENT", "files"},
        {"another task's file", [](Value &in) { in["files"] = {"nope"}; }, "INVALID_ARGUMENT", "files"},
        {"a file that is not text", [&](Value &in) { in["files"] = {binary}; }, "INVALID_ARGUMENT", "logo.png"},
        {"a missing seat", [](Value &in) { in["seats"].erase("gemini"); }, "INVALID_ARGUMENT", "gemini"},
        {"an agent's effort left empty", [](Value &in) { in["seats"]["codex"]["effort"] = ""; }, "INVALID_ARGUMENT",
         "seats.codex.effort"},
        {"seats as a list", [](Value &in) { in["seats"] = Value::array(); }, "INVALID_ARGUMENT", "seats"},
        {"an uninstalled synthesis", [](Value &in) { in["synthesis"] = "gemini"; }, "INVALID_ARGUMENT", "synthesis"},
        {"a stale revision", [](Value &in) { in["expectedRevision"] = in["expectedRevision"].get<int>() - 1; },
         "CONFLICT", ""},
    };
    {
        Value in = input(longest);
        EXPECT_EQ(ok("native_task_council_preview", in)["question"], longest) << "2,500 units pass";
        in["seats"]["gemini"].erase("effort");
        EXPECT_EQ(ok("native_task_council_preview", in)["seats"][2]["effort"], "") << "Gemini needs none";
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Value in = input();
        c.change(in);
        const Value e = error("native_task_council_preview", in);
        EXPECT_EQ(e["code"], c.code);
        EXPECT_NE(e["message"].get<std::string>().find(c.mentions), std::string::npos) << e["message"];
    }
}

} // namespace
} // namespace quillmere::workspace::test
