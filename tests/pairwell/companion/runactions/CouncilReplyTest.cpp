#include "RunActionsTestSupport.h"
#include "pairwell/companion/runactions/CompanionCouncilReply.h"

#include <functional>

namespace runactionstest {
using Reply = CompanionCouncilReply;
using Action = CompanionCouncilCommand::Action;

namespace {

const std::string kRunUuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

Reply read(std::string_view text)
{
    return json::decodeAs<Reply>(json::parse(text));
}

Reply::Seat seat(std::string agent)
{
    return {.agent = std::move(agent),
            .name = "Codex",
            .model = "gpt-5",
            .modelTitle = std::nullopt,
            .effectiveModel = std::nullopt,
            .effort = "high",
            .installed = true,
            .choices = std::nullopt,
            .state = std::nullopt,
            .attempts = std::nullopt,
            .failure = std::nullopt,
            .usage = std::nullopt};
}

CompanionCommand councilCommand(Action action, std::string runID)
{
    return {.id = kCommandId,
            .workspaceID = kWorkspace,
            .deviceID = kDevice,
            .generation = 1,
            .taskID = "task-1",
            .runID = std::move(runID),
            .expectedTaskRevision = 3,
            .expiresAt = kNow.addingSeconds(300),
            .operation = CompanionCommand::Council{{.action = action,
                                                    .draft = std::nullopt,
                                                    .fingerprint = std::nullopt,
                                                    .adviser = std::nullopt,
                                                    .attempt = std::nullopt}}};
}

Reply::Run run(std::string id)
{
    return {.id = std::move(id),
            .state = "done",
            .question = "Which way?",
            .seats = {seat("codex")},
            .synthesis = "codex",
            .synthesisState = std::nullopt,
            .synthesisAttempts = std::nullopt,
            .synthesisUsage = std::nullopt,
            .recommendation = std::nullopt,
            .recommendationOutdated = std::nullopt,
            .failure = std::nullopt,
            .fingerprint = std::string(64, 'a')};
}

Reply::Review review(std::size_t seats, std::size_t context)
{
    Reply::Review r{.question = "q", .context = {}, .seats = {}, .synthesis = "codex", .fingerprint = "f"};
    for (std::size_t i = 0; i < seats; ++i)
        r.seats.push_back(seat("codex"));
    for (std::size_t i = 0; i < context; ++i)
        r.context.push_back({.name = "Plan", .text = "…"});
    return r;
}

} // namespace

TEST(CompanionCouncilReply, DecodesStrictly)
{
    const std::string head = R"("taskID":"task-1","runID":"latest","action":"status")";
    const std::string seatJson = R"({"agent":"codex","name":"Codex","model":"m","effort":"low","installed":true})";
    const std::string runHead = R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","state":"s","question":"q",)"
                                R"("seats":[],"synthesis":"codex")";
    const struct
    {
        const char *why;
        std::string json;
        bool decodes;
    } cases[] = {
        {"only the three required keys", "{" + head + "}", true},
        {"unknown keys and nulls", "{" + head + R"(,"error":null,"seats":null,"later":{"x":1}})", true},
        {"an action outside the seven", R"({"taskID":"t","runID":"latest","action":"restart"})", false},
        {"no task", R"({"runID":"latest","action":"status"})", false},
        {"a seat", "{" + head + ",\"seats\":[" + seatJson + "]}", true},
        {"a seat without installed",
         "{" + head + R"(,"seats":[{"agent":"codex","name":"Codex","model":"m","effort":"low"}]})", false},
        {"a run", "{" + head + ",\"run\":{" + runHead + R"(,"fingerprint":"f"}})", true},
        {"a run without its fingerprint", "{" + head + ",\"run\":{" + runHead + "}}", false},
        {"an empty usage", "{" + head + R"(,"run":{)" + runHead + R"(,"fingerprint":"f","synthesisUsage":{}}})", true},
        {"a cost as text",
         "{" + head + R"(,"run":{)" + runHead + R"(,"fingerprint":"f","synthesisUsage":{"estimatedCostUSD":"1"}}})",
         false},
        {"attempts with a fraction",
         "{" + head
             + R"(,"seats":[{"agent":"codex","name":"C","model":"m","effort":"low","installed":true,"attempts":1.5}]})",
         false},
        {"a review without context",
         "{" + head + R"(,"review":{"question":"q","seats":[],"synthesis":"codex","fingerprint":"f"}})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        if (c.decodes)
            EXPECT_NO_THROW(read(c.json));
        else
            EXPECT_THROW(read(c.json), json::DecodeError);
    }

    const Reply empty = read("{" + head + R"(,"error":null,"run":{)" + runHead
                             + R"(,"fingerprint":"f","synthesisUsage":{}}})");
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_EQ(empty.run->synthesisUsage, (Reply::Usage{}));
    // Absent parts are left out, never written as null.
    EXPECT_EQ(json::write(encode(empty)).find("null"), std::string::npos);
}

TEST(CompanionCouncilReply, ReadsBackEveryPartItWrites)
{
    Reply::Seat full = seat("gemini");
    full.modelTitle = "Gemini 2.5 Pro";
    full.effectiveModel = "gemini-2.5-pro";
    full.choices = std::vector<Reply::Choice>{{.id = "m1", .title = "Model one"}};
    full.state = "answered";
    full.attempts = 2;
    full.failure = "timed out";
    full.usage = Reply::Usage{.inputTokens = 1200, .outputTokens = 300, .estimatedCostUSD = 0.0123};
    Reply::Run fullRun = run(kRunUuid);
    fullRun.seats = {full};
    fullRun.synthesisState = "writing";
    fullRun.synthesisAttempts = 1;
    fullRun.synthesisUsage = Reply::Usage{.inputTokens = std::nullopt, .outputTokens = 7, .estimatedCostUSD = 2};
    fullRun.recommendation = "**Recommendation:**\nShip it.";
    fullRun.recommendationOutdated = false;
    fullRun.failure = "";
    const Reply reply{.taskID = "task-1",
                      .runID = kRunUuid,
                      .action = Action::retry,
                      .error = "Try again.",
                      .seats = std::vector<Reply::Seat>{full},
                      .files = std::vector<Reply::File>{{.id = "F1", .name = "a/b.png"}},
                      .review = review(3, 1),
                      .run = fullRun,
                      .advice = "Use the queue."};
    EXPECT_EQ(json::decodeAs<Reply>(json::parse(json::write(encode(reply)))), reply);
}

TEST(CompanionCouncilReply, ValidatesAgainstTheCommandItAnswers)
{
    const auto base = [](std::string runID) {
        return Reply::failed(councilCommand(Action::status, runID), Action::status, "");
    };
    const struct
    {
        const char *why;
        std::function<Reply()> reply;
        CompanionCommand command;
        bool passes;
    } cases[] = {
        {"latest with a run of a UUID",
         [&] {
             Reply r = base("latest");
             r.run = run(kRunUuid);
             return r;
         },
         councilCommand(Action::status, "latest"), true},
        {"a run whose id is latest",
         [&] {
             Reply r = base("latest");
             r.run = run("latest");
             return r;
         },
         councilCommand(Action::status, "latest"), false},
        {"a UUID run id equal to the run's",
         [&] {
             Reply r = base(kRunUuid);
             r.run = run(kRunUuid);
             return r;
         },
         councilCommand(Action::status, kRunUuid), true},
        {"a UUID run id other than the run's",
         [&] {
             Reply r = base(kRunUuid);
             r.run = run("0B000000-0000-4000-8000-000000000002");
             return r;
         },
         councilCommand(Action::status, kRunUuid), false},
        {"another action", [&] { return Reply::failed(councilCommand(Action::start, kRunUuid), Action::start, ""); },
         councilCommand(Action::status, kRunUuid), false},
        {"another task",
         [&] {
             Reply r = base("latest");
             r.taskID = "task-2";
             return r;
         },
         councilCommand(Action::status, "latest"), false},
        {"another run", [&] { return base(kRunUuid); }, councilCommand(Action::status, "latest"), false},
        {"a message command", [&] { return base("latest"); },
         [] {
             CompanionCommand c = councilCommand(Action::status, "latest");
             c.operation = CompanionCommand::Message{"hi"};
             return c;
         }(),
         false},
        {"three seats",
         [&] {
             Reply r = base("latest");
             r.seats = std::vector{seat("codex"), seat("gemini"), seat("claude-code")};
             return r;
         },
         councilCommand(Action::status, "latest"), true},
        {"four seats",
         [&] {
             Reply r = base("latest");
             r.seats = std::vector(4, seat("codex"));
             return r;
         },
         councilCommand(Action::status, "latest"), false},
        {"a review of three seats and five contexts",
         [&] {
             Reply r = base("latest");
             r.review = review(3, 5);
             return r;
         },
         councilCommand(Action::status, "latest"), true},
        {"a review of two seats",
         [&] {
             Reply r = base("latest");
             r.review = review(2, 0);
             return r;
         },
         councilCommand(Action::status, "latest"), false},
        {"a review of four seats",
         [&] {
             Reply r = base("latest");
             r.review = review(4, 0);
             return r;
         },
         councilCommand(Action::status, "latest"), false},
        {"a review of six contexts",
         [&] {
             Reply r = base("latest");
             r.review = review(3, 6);
             return r;
         },
         councilCommand(Action::status, "latest"), false},
        {"fifty files",
         [&] {
             Reply r = base("latest");
             r.files = std::vector<Reply::File>(50, {.id = "f", .name = "n"});
             return r;
         },
         councilCommand(Action::status, "latest"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(refusal([&] { c.reply().validate(c.command); }),
                  c.passes ? std::nullopt : std::optional(AuthCode::invalidPayload));
    }

    // The bare reply answers every action.
    for (const Action action : json::allValues<Action>()) {
        const CompanionCommand command = councilCommand(action, kRunUuid);
        EXPECT_EQ(refusal([&] { Reply::failed(command, action, "x").validate(command); }), std::nullopt)
            << json::textOf(action);
    }
}

TEST(CompanionCouncilReply, FailedCarriesTheMessageUnchanged)
{
    const Reply reply = Reply::failed(councilCommand(Action::status, "latest"), Action::advice, "");
    EXPECT_EQ(reply, (Reply{.taskID = "task-1",
                            .runID = "latest",
                            .action = Action::advice,
                            .error = "",
                            .seats = std::nullopt,
                            .files = std::nullopt,
                            .review = std::nullopt,
                            .run = std::nullopt,
                            .advice = std::nullopt}));
    EXPECT_EQ(json::write(encode(reply)), R"({"action":"advice","error":"","runID":"latest","taskID":"task-1"})");
}

TEST(CompanionCouncilReply, RecommendationTextDropsTheHeadingAndBreaks)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"## Recommendation", ""},
        {"**Recommendation:**\nUse the queue.", "Use the queue."},
        {"RECOMMENDATION\nUse it.", "Use it."},
        {"\n\t \n# Recommendation #\n\nUse it.\n", "Use it."},
        {"Recommendations\nUse it.", "Recommendations\nUse it."},
        {"Note.\n## Recommendation\nUse it.", "Note.\n## Recommendation\nUse it."},
        // Only the listed marks come off the heading; the ideographic space
        // keeps it, and goes only with the blanks around the whole text.
        {"\u3000## Recommendation\nUse it.", "## Recommendation\nUse it."},
        {"First.\n---\nSecond.", "First.\nSecond."},
        {"a\n***\nb\n___\nc\n- - -\nd\n *  * *\ne", "a\nb\nc\nd\ne"},
        {"a\n--\nb\n===\nc\n-*-", "a\n--\nb\n===\nc\n-*-"},
        {"```\n---\n```", "```\n---\n```"},
        {"~~~\n```\n---\n~~~\n---", "~~~\n```\n---\n~~~"},
        {"a\r\nb", "a\n\nb"}, // CR and LF each end a line
        {"a\u2028---\u2029b\u0085c", "a\nb\nc"},
        {"\n\n  Keep the spaces  \n\n", "Keep the spaces"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Reply::recommendationText(c.in), c.out) << c.in;
}

} // namespace runactionstest
