#include "ui/sheets/logic/SendOptions.h"

#include <gtest/gtest.h>

using quillmere::sheets::canSend;
using quillmere::sheets::modelLabel;
using quillmere::sheets::modelsFor;
using quillmere::sheets::modelToSend;
using quillmere::sheets::SendChoices;

using namespace quillmere;
using namespace quillmere::sheets;

namespace {

AgentOptions options(std::vector<PhoneAgent> agents, PhoneAgent defaultAgent = PhoneAgent::claude,
                     std::vector<AgentModelChoice> models = {}, bool needsSetup = false)
{
    return AgentOptions{.defaultAgent = defaultAgent,
                        .availableAgents = std::move(agents),
                        .agentModels = std::move(models),
                        .needsSetup = needsSetup,
                        .workingFolder = "/work"};
}

AgentModelChoice model(PhoneAgent agent, std::string id, std::string title)
{
    return {.agent = agent, .id = std::move(id), .title = std::move(title)};
}

WorkItem task(std::string id, std::string board)
{
    WorkItem t;
    t.id = std::move(id);
    t.boardId = std::move(board);
    return t;
}

} // namespace

TEST(AgentOptionsDecoding, EveryKeyIsRequired)
{
    const json::Value good = json::parse(
        R"({"defaultAgent":"codex","availableAgents":["codex","gemini"],"agentModels":[{"agent":"gemini","id":"g2","title":"Gemini 2"}],"needsSetup":false,"workingFolder":"","extra":1})");
    const AgentOptions decoded = json::decodeAs<AgentOptions>(good);
    EXPECT_EQ(decoded.defaultAgent, PhoneAgent::codex);
    EXPECT_EQ(decoded.availableAgents.size(), 2u);
    EXPECT_EQ(decoded.agentModels.at(0).title, "Gemini 2");

    const struct
    {
        const char *why;
        const char *key;
        std::optional<json::Value> value; // none: the key is left out
    } broken[] = {
        {"missing folder", "workingFolder", std::nullopt},
        {"null setup flag", "needsSetup", json::Value(nullptr)},
        {"unknown agent name", "defaultAgent", json::Value("claude")},
        {"unknown listed agent", "availableAgents", json::Value::array({"copilot"})},
        {"model without id", "agentModels", json::Value::array({{{"agent", "codex"}, {"title", "t"}}})},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.why);
        json::Value reply = good;
        if (b.value)
            reply[b.key] = *b.value;
        else
            reply.erase(b.key);
        EXPECT_THROW(json::decodeAs<AgentOptions>(reply), json::DecodeError);
    }
}

TEST(AgentOptionsInput, AsksForTheStagedTasksProject)
{
    const ops::NewTask created{.boardId = "b3",
                               .title = "T",
                               .notes = "",
                               .definitionOfDone = std::nullopt,
                               .status = WorkStatus::sent,
                               .priority = Priority::none,
                               .issueType = pairwell::IssueType::issue,
                               .planMarkdown = std::nullopt};
    const struct
    {
        const char *why;
        ops::StagedSend staged;
        std::optional<std::string> project;
    } cases[] = {
        {"the move's own project wins", ops::stagedMove(task("t1", "b1"), WorkStatus::sent, "b9"), "b9"},
        {"the task's project", ops::stagedMove(task("t2", "b2"), WorkStatus::sent), "b2"},
        {"a new task's project", ops::createTaskForAgent(created), "b3"},
        {"a task without a project", ops::stagedMove(task("t7", ""), WorkStatus::sent), std::nullopt},
        {"an order across all projects", ops::stagedReorderAll(WorkStatus::sent, 4, {"t1", "t2"}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(stagedProject(c.staged), c.project);
    }
}

TEST(SendChoicesReconcile, KeepsWhatIsStillOfferedAndFallsBackOtherwise)
{
    using enum PhoneAgent;
    const auto m = [](PhoneAgent a, const char *id) { return model(a, id, id); };
    const struct
    {
        const char *why;
        SendChoices before;
        AgentOptions reply;
        SendChoices after;
    } cases[] = {
        {"first load takes the default", {}, options({claude, codex}, codex), {codex, std::nullopt, false}},
        {"default not offered: first", {}, options({gemini, codex}, claude), {gemini, std::nullopt, false}},
        {"none offered clears", {codex, "c1", false}, options({}, codex, {m(codex, "c1")}), {}},
        {"kept agent keeps its offered model",
         {codex, "c1", false},
         options({claude, codex}, claude, {m(codex, "c1")}),
         {codex, "c1", false}},
        {"model no longer offered falls back",
         {codex, "c1", false},
         options({claude, codex}, claude, {m(codex, "c2")}),
         {codex, std::nullopt, false}},
        {"agent gone: new agent, default model",
         {codex, "c1", false},
         options({claude}, claude, {m(codex, "c1"), m(claude, "c1")}),
         {claude, std::nullopt, false}},
        {"setup opens",
         {claude, std::nullopt, false},
         options({claude}, claude, {}, true),
         {claude, std::nullopt, true}},
        {"setup never closes", {claude, std::nullopt, true}, options({claude}), {claude, std::nullopt, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(reconcile(c.before, c.reply), c.after);
    }
}

TEST(SendChoicesModels, LabelsAndWhatIsSent)
{
    using enum PhoneAgent;
    const std::optional<AgentOptions> loaded =
        options({claude, gemini}, claude,
                {model(gemini, "g1", "Flash"), model(claude, "s", "Sonnet"), model(gemini, "g2", "Pro")});
    const auto gem = modelsFor(loaded, gemini);
    ASSERT_EQ(gem.size(), 2u);
    EXPECT_EQ(gem[1].id, "g2");
    EXPECT_TRUE(modelsFor(loaded, std::nullopt).empty());
    EXPECT_TRUE(modelsFor(std::nullopt, gemini).empty());

    EXPECT_EQ(modelLabel(std::nullopt, gemini, gem), "Agent default (Flash)");
    EXPECT_EQ(modelLabel("gone", gemini, gem), "Agent default (Flash)");
    EXPECT_EQ(modelLabel("g2", gemini, gem), "Pro");
    EXPECT_EQ(modelLabel(std::nullopt, claude, modelsFor(loaded, claude)), "Agent default");
    EXPECT_EQ(modelLabel(std::nullopt, std::nullopt, {}), "Agent default");

    EXPECT_EQ(modelToSend("g2", gem), "g2");
    EXPECT_EQ(modelToSend("s", gem), std::nullopt);
    EXPECT_EQ(modelToSend(std::nullopt, gem), std::nullopt);
}

TEST(SendChoicesModels, CommentLimitCountsUtf16Units)
{
    EXPECT_TRUE(canSend(true, true, QString(10000, QLatin1Char('x'))));
    EXPECT_FALSE(canSend(true, true, QString(10001, QLatin1Char('x'))));
    QString wide;
    for (int i = 0; i < 5000; ++i)
        wide += QString::fromUcs4(U"\U0001F680", 1);
    EXPECT_TRUE(canSend(true, true, wide));
    EXPECT_FALSE(canSend(true, true, wide + QLatin1Char(' ')));
    EXPECT_FALSE(canSend(false, true, QString()));
    EXPECT_FALSE(canSend(true, false, QString()));
}
