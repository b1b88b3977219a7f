// The council's pure rules: the labels, the seat derivations, the gates and
// the footer, each as a table of the cases that tell right from wrong.
#include "pairwell/json/Write.h"
#include "ui/council/logic/CouncilRules.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::council;
using CouncilRun = quillmere::council::Run;

namespace {

pairwell::AgentModelChoice choice(Agent agent, std::string id, std::string title)
{
    const auto phone = agent == Agent::claude  ? pairwell::PhoneAgent::claude
                       : agent == Agent::codex ? pairwell::PhoneAgent::codex
                                               : pairwell::PhoneAgent::gemini;
    return {.agent = phone, .id = std::move(id), .title = std::move(title)};
}

SeatOptions codexSeat(bool installed = true)
{
    return {.agent = Agent::codex,
            .installed = installed,
            .choices = {choice(Agent::codex, "gpt-5", "GPT-5"), choice(Agent::codex, "gpt-5-mini", "GPT-5 mini"),
                        choice(Agent::codex, "o3", "o3")},
            .model = "gpt-5",
            .effort = "medium"};
}

Seat seat(Agent agent, std::optional<std::string> state, std::optional<std::int64_t> attempts = std::nullopt,
          std::optional<std::string> answer = std::nullopt)
{
    return {.agent = agent,
            .modelTitle = "M",
            .effectiveModel = "m",
            .effort = "high",
            .installed = true,
            .state = std::move(state),
            .attempts = attempts,
            .failure = std::nullopt,
            .answer = std::move(answer),
            .usage = std::nullopt};
}

CouncilRun rulesRun(std::string state, std::vector<Seat> seats = {})
{
    CouncilRun r;
    r.id = "run-1";
    r.state = std::move(state);
    r.question = "Q";
    r.seats = std::move(seats);
    r.synthesis = Agent::gemini;
    return r;
}

} // namespace

TEST(CouncilLabels, StatesAndEfforts)
{
    const std::pair<std::string, QString> runs[] = {
        {"consulting", "Advisers are working"},   {"synthesizing", "Writing the recommendation"},
        {"complete", "Consultation complete"},     {"partial", "Partial result"},
        {"canceled", "Consultation canceled"},     {"cancelled", "Consultation interrupted"},
        {"Complete", "Consultation interrupted"},  {"", "Consultation interrupted"},
    };
    for (const auto &[state, label] : runs)
        EXPECT_EQ(runStateLabel(state), label) << state;

    const std::pair<std::optional<std::string>, QString> seats[] = {
        {"working", "Working"},         {"queued", "Queued"},       {"answered", "Answered"},
        {"unavailable", "Unavailable"}, {"failed", "Couldn’t answer"}, {"interrupted", "Interrupted"},
        {std::nullopt, "Ready"},        {"thinking", "Ready"},       {"Working", "Ready"},
    };
    for (const auto &[state, label] : seats)
        EXPECT_EQ(seatStateLabel(state), label) << state.value_or("<none>");

    const std::pair<std::string, QString> efforts[] = {
        {"xhigh", "Extra high"}, {"XHIGH", "Xhigh"},       {"medium", "Medium"},
        {"very HIGH", "Very High"}, {"x-high", "X-high"}, {"", ""},
    };
    for (const auto &[effort, label] : efforts)
        EXPECT_EQ(effortLabel(effort), label) << effort;

    EXPECT_EQ(modelLabel(codexSeat(), "gpt-5-mini"), "GPT-5 mini");
    EXPECT_EQ(modelLabel(codexSeat(), "gpt-6"), "gpt-6");
}

TEST(CouncilLabels, UsageTextsInUnitedStatesEnglish)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const auto cost = [&](double usd) {
        AgentRun::Usage u;
        u.scope = AgentRun::Usage::Scope::reported;
        u.costEstimateUSD = usd;
        return usageTexts(u, us);
    };
    EXPECT_EQ(cost(0.004), QStringList{"Estimated cost < $0.01"});
    EXPECT_EQ(cost(0), QStringList{"Estimated cost < $0.01"});
    EXPECT_EQ(cost(-1), QStringList{"Estimated cost < $0.01"});
    EXPECT_EQ(cost(0.01), QStringList{"Estimated cost $0.01"});
    EXPECT_EQ(cost(1234.5), QStringList{"Estimated cost $1,234.50"});

    AgentRun::Usage input;
    input.inputTokens = 12345;
    EXPECT_EQ(usageTexts(input, us), QStringList{"12,345 input tokens"});

    AgentRun::Usage all = input;
    all.outputTokens = 7;
    all.costEstimateUSD = 0.25;
    all.contextLimit = 200000; // never shown
    EXPECT_EQ(usageTexts(all, us),
              (QStringList{"12,345 input tokens", "7 output tokens", "Estimated cost $0.25"}));
    EXPECT_TRUE(usageTexts(AgentRun::Usage{}, us).isEmpty());
}

TEST(CouncilSeats, ModelAndEffortFollowWhatTheAgentReports)
{
    const SeatOptions seat = codexSeat();
    const EffortLists reported{{Agent::codex,
                                {{.id = "gpt-5", .efforts = {"low", "medium", "high"}},
                                 {.id = "o3", .efforts = {"high", "xhigh"}},
                                 {.id = "gpt-5-mini", .efforts = {}}}}};
    const auto ids = [](const std::vector<pairwell::AgentModelChoice> &choices) {
        std::vector<std::string> out;
        for (const auto &c : choices)
            out.push_back(c.id);
        return out;
    };
    // Until its list arrives only the default model is offered; a reported
    // model the seat does not offer never shows.
    EXPECT_EQ(ids(modelChoices(seat, {})), std::vector<std::string>{"gpt-5"});
    EXPECT_EQ(ids(modelChoices(seat, {{Agent::codex, {{.id = "o3", .efforts = {}}, {.id = "gpt-9", .efforts = {}}}}})),
              (std::vector<std::string>{"gpt-5", "o3"}));
    EXPECT_EQ(ids(modelChoices(seat, {{Agent::claude, {{.id = "o3", .efforts = {}}}}})),
              std::vector<std::string>{"gpt-5"});

    const struct
    {
        const char *name;
        std::map<Agent, std::string> models;
        std::map<Agent, std::string> efforts;
        EffortLists available;
        std::vector<std::string> supported;
        std::string effort;
    } cases[] = {
        {"no list: the seat's own effort", {}, {{Agent::codex, "high"}}, {}, {"medium"}, "medium"},
        {"a supported pick", {}, {{Agent::codex, "high"}}, reported, {"low", "medium", "high"}, "high"},
        {"a pick the model lacks, own effort supported",
         {},
         {{Agent::codex, "xhigh"}},
         reported,
         {"low", "medium", "high"},
         "medium"},
        {"neither supported: the first", {{Agent::codex, "o3"}}, {}, reported, {"high", "xhigh"}, "high"},
        {"an empty list keeps the own effort", {{Agent::codex, "gpt-5-mini"}}, {}, reported, {}, "medium"},
        {"an unreported model: own effort", {{Agent::codex, "gpt-7"}}, {}, reported, {"medium"}, "medium"},
    };
    // A seat with no effort of its own (Gemini's) offers and sends none.
    SeatOptions none = seat;
    none.effort = "";
    EXPECT_EQ(supportedEfforts(none, "gpt-7", reported), std::vector<std::string>{});
    EXPECT_EQ(selectedEffort(none, {.models = {}, .efforts = {{Agent::codex, "high"}}, .available = {}}), "");
    for (const auto &c : cases) {
        const SeatPicks picks{.models = c.models, .efforts = c.efforts, .available = c.available};
        EXPECT_EQ(supportedEfforts(seat, selectedModel(seat, picks), c.available), c.supported) << c.name;
        EXPECT_EQ(selectedEffort(seat, picks), c.effort) << c.name;
    }
}

TEST(CouncilGates, ReviewNeedsAnInstalledSeatAndABoundedQuestion)
{
    const Options options{.seats = {codexSeat()}, .files = {}};
    const Options noneInstalled{.seats = {codexSeat(false)}, .files = {}};
    const QString surrogate = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QString fits = QString(2498, QLatin1Char('a')) + surrogate;
    const QString over = QString(2499, QLatin1Char('a')) + surrogate;
    ASSERT_EQ(fits.size(), 2500);
    const struct
    {
        const char *name;
        bool busy;
        std::optional<Options> options;
        QString question;
        bool can;
    } cases[] = {
        {"2,500 units", false, options, fits, true},
        {"2,501 units", false, options, over, false},
        {"blanks around count", false, options, QStringLiteral(" ") + fits, false},
        {"spaces and line breaks only", false, options, QStringLiteral("  \n\t\n "), false},
        {"empty", false, options, QString(), false},
        {"busy", true, options, QStringLiteral("Why?"), false},
        {"no options", false, std::nullopt, QStringLiteral("Why?"), false},
        {"no installed seat", false, noneInstalled, QStringLiteral("Why?"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canReview(c.busy, c.options, c.question), c.can) << c.name;

    Review review{.question = "Q", .context = {}, .seats = {seat(Agent::codex, std::nullopt)}, .synthesis = Agent::codex,
                  .fingerprint = "f"};
    EXPECT_TRUE(canStart(false, review));
    EXPECT_FALSE(canStart(true, review));
    review.seats.front().installed = false;
    EXPECT_FALSE(canStart(false, review));
}

TEST(CouncilLoading, WhichPhaseTheFirstStatusOpens)
{
    // A council result opens with an empty question.
    const struct
    {
        const char *name;
        std::optional<CouncilRun> run;
        std::string question;
        bool editing;
    } cases[] = {
        {"a composer question over a finished run", rulesRun("complete"), "Why?", true},
        {"an empty composer over a finished run", rulesRun("partial"), "", false},
        {"an active run, whatever the composer holds", rulesRun("synthesizing"), "Why?", false},
        {"a council result whose run is finished", rulesRun("canceled"), "", false},
        {"a council result without a run", std::nullopt, "", true},
        {"a run of an unknown state is finished", rulesRun("lost"), "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editingAfterStatus(c.run, c.question), c.editing) << c.name;
}

TEST(CouncilLoading, TheSynthesisAgentIsChosenAgain)
{
    SeatOptions claude = codexSeat();
    claude.agent = Agent::claude;
    SeatOptions gemini = codexSeat();
    gemini.agent = Agent::gemini;
    const auto options = [&](bool c, bool x, bool g) {
        SeatOptions a = claude, b = codexSeat(x), d = gemini;
        a.installed = c;
        d.installed = g;
        return Options{.seats = {a, b, d}, .files = {}};
    };
    const struct
    {
        const char *name;
        Agent current;
        Options options;
        Agent chosen;
    } cases[] = {
        {"installed: kept", Agent::gemini, options(true, true, true), Agent::gemini},
        {"not installed: the first installed", Agent::gemini, options(false, true, false), Agent::codex},
        {"none installed: kept", Agent::gemini, options(false, false, false), Agent::gemini},
        {"not among the seats", Agent::gemini, Options{.seats = {claude}, .files = {}}, Agent::claude},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chooseSynthesis(c.current, c.options), c.chosen) << c.name;
    EXPECT_EQ(synthesisChoices(options(true, false, true)), (std::vector<Agent>{Agent::claude, Agent::gemini}));
}

TEST(CouncilPreview, TheInputNamesEverySeatAndSortsTheFiles)
{
    SeatOptions claude{.agent = Agent::claude,
                       .installed = false,
                       .choices = {choice(Agent::claude, "opus", "Opus")},
                       .model = "opus",
                       .effort = "high"};
    SeatOptions gemini{.agent = Agent::gemini, .installed = true, .choices = {}, .model = "pro", .effort = "low"};
    const Options options{.seats = {claude, codexSeat(), gemini}, .files = {}};
    WorkItem task;
    task.id = "t1";
    task.revision = 7;
    SeatPicks picks;
    picks.models[Agent::codex] = "o3";
    picks.efforts[Agent::codex] = "medium"; // o3 lacks it: its first effort goes
    picks.efforts[Agent::gemini] = "high";  // no list: the seat's own
    picks.available[Agent::codex] = {{.id = "o3", .efforts = {"high", "xhigh"}}};
    const Configuration configuration{.question = QStringLiteral("  Which queue?\n"),
                                      .includeTitle = true,
                                      .includeNotes = false,
                                      .includePlan = true,
                                      .files = {"f-b", "f-a"},
                                      .synthesis = Agent::codex};
    const auto input = ops::councilPreview(previewQuestion(task, options, picks, configuration)).input;
    EXPECT_EQ(pairwell::json::write(input),
              R"({"expectedRevision":7,"files":["f-a","f-b"],"includeNotes":false,"includePlan":true,)"
              R"("includeTitle":true,"question":"  Which queue?\n","seats":{"claude-code":{"effort":"high",)"
              R"("model":"opus"},"codex":{"effort":"high","model":"o3"},"gemini":{"effort":"low","model":"pro"}},)"
              R"("synthesis":"codex","taskId":"t1"})");

    const auto none = ops::councilPreview(previewQuestion(task, options, {}, Configuration{})).input;
    EXPECT_EQ(none["files"], pairwell::json::Value::array());
    EXPECT_EQ(none["synthesis"], "gemini");
}

TEST(CouncilRun, RetryAndUpdateRecommendation)
{
    const struct
    {
        const char *name;
        std::string runState;
        std::optional<std::string> seatState;
        std::optional<std::int64_t> attempts;
        bool openedForRun;
        bool offered;
    } retries[] = {
        {"failed, 2 attempts", "partial", "failed", 2, false, true},
        {"failed, 3 attempts", "partial", "failed", 3, false, false},
        {"unavailable, no count", "complete", "unavailable", std::nullopt, false, true},
        {"interrupted", "canceled", "interrupted", 1, false, true},
        {"answered", "complete", "answered", 1, false, false},
        {"no state", "complete", std::nullopt, std::nullopt, false, false},
        {"the run still consulting", "consulting", "failed", 1, false, false},
        {"the run synthesizing", "synthesizing", "failed", 1, false, false},
        {"opened for a council result", "partial", "failed", 1, true, false},
    };
    for (const auto &c : retries) {
        const Seat s = seat(Agent::codex, c.seatState, c.attempts);
        EXPECT_EQ(offersRetry(rulesRun(c.runState, {s}), s, c.openedForRun), c.offered) << c.name;
    }

    const auto withSynthesis = [](std::optional<std::string> state, std::optional<bool> outdated,
                                  std::optional<std::int64_t> attempts, bool answered) {
        CouncilRun r = rulesRun("complete", {seat(Agent::claude, "answered", 1, answered ? std::optional<std::string>("A")
                                                                            : std::nullopt)});
        r.recommendation = "R";
        r.synthesisState = std::move(state);
        r.recommendationOutdated = outdated;
        r.synthesisAttempts = attempts;
        return r;
    };
    const struct
    {
        const char *name;
        CouncilRun run;
        bool offered;
    } updates[] = {
        {"current", withSynthesis("answered", std::nullopt, 1, true), false},
        {"current, not outdated", withSynthesis("answered", false, 1, true), false},
        {"outdated", withSynthesis("answered", true, 1, true), true},
        {"outdated at 3 attempts", withSynthesis("answered", true, 3, true), false},
        {"failed synthesis", withSynthesis("failed", std::nullopt, 2, true), true},
        {"missing synthesis", withSynthesis(std::nullopt, std::nullopt, std::nullopt, true), true},
        {"no adviser answered", withSynthesis("failed", std::nullopt, 1, false), false},
    };
    for (const auto &c : updates)
        EXPECT_EQ(offersUpdateRecommendation(c.run), c.offered) << c.name;
}

TEST(CouncilFooter, TheFirstCaseThatApplies)
{
    using B = FooterButton;
    CouncilRun outdated = rulesRun("complete", {seat(Agent::claude, "answered", 1, "A")});
    outdated.synthesisState = "answered";
    outdated.recommendationOutdated = true;
    CouncilRun current = outdated;
    current.recommendationOutdated = false;
    const struct
    {
        const char *name;
        bool review;
        bool editing;
        std::optional<CouncilRun> run;
        bool openedForRun;
        std::vector<B> buttons;
    } cases[] = {
        {"a review", true, true, std::nullopt, false, {B::back, B::start}},
        {"a review over a run", true, false, rulesRun("complete"), false, {B::back, B::start}},
        {"an active run", false, false, rulesRun("synthesizing"), false, {B::cancel}},
        {"an outdated recommendation", false, false, outdated, false, {B::updateRecommendation, B::newConsultation}},
        {"a current recommendation", false, false, current, false, {B::newConsultation}},
        {"a run for a council result", false, false, rulesRun("consulting"), true, {}},
        {"editing beside a run", false, true, rulesRun("complete"), false, {B::viewLast, B::review}},
        {"editing without a run", false, true, std::nullopt, false, {B::review}},
        {"editing, opened for a result without a run", false, true, std::nullopt, true, {B::review}},
        {"a run that went away", false, false, std::nullopt, false, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(footerButtons(c.review, c.editing, c.run, c.openedForRun), c.buttons) << c.name;

    EXPECT_EQ(headerButtonTitle(rulesRun("consulting")), "Run in background");
    EXPECT_EQ(headerButtonTitle(rulesRun("complete")), "Close");
    EXPECT_EQ(headerButtonTitle(std::nullopt), "Close");
    EXPECT_EQ(phaseOf(false, false, true, true, false), Phase::run);
    EXPECT_EQ(phaseOf(false, false, false, true, false), Phase::configuration);
    EXPECT_EQ(phaseOf(false, true, false, false, true), Phase::unavailable);
    EXPECT_EQ(phaseOf(false, true, false, false, false), Phase::loading);
}
