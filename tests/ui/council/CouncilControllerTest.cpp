// The council's controller against a fake service: what it sends, when it
// reads the run again, and which late replies it drops.
#include "tests/model/ModelHarness.h"
#include "ui/council/logic/TaskAgentCouncil.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::council;
using CouncilRun = quillmere::council::Run;
using namespace quillmere::test;

namespace {

// The poll's single-shot wait, fired by hand.
struct FakeWait
{
    std::function<void()> due;
    std::vector<std::chrono::milliseconds> delays;

    bool armed() const { return bool(due); }
    void fire()
    {
        if (auto d = std::exchange(due, nullptr))
            d();
    }
};

class FakeTimer : public CouncilTimer
{
public:
    explicit FakeTimer(FakeWait &wait) : m_wait(wait) {}
    void start(std::chrono::milliseconds delay, std::function<void()> due) override
    {
        m_wait.delays.push_back(delay);
        m_wait.due = std::move(due);
    }
    void stop() override { m_wait.due = nullptr; }

private:
    FakeWait &m_wait;
};

Options councilOptions()
{
    const auto seat = [](Agent agent, bool installed) {
        return SeatOptions{.agent = agent, .installed = installed, .choices = {}, .model = "m", .effort = "high"};
    };
    return {.seats = {seat(Agent::claude, true), seat(Agent::codex, false), seat(Agent::gemini, true)}, .files = {}};
}

Review reviewOf(const std::string &fingerprint)
{
    return {.question = "Which queue?",
            .context = {},
            .seats = {{.agent = Agent::claude,
                       .modelTitle = "M",
                       .effectiveModel = "m",
                       .effort = "high",
                       .installed = true,
                       .state = std::nullopt,
                       .attempts = std::nullopt,
                       .failure = std::nullopt,
                       .answer = std::nullopt,
                       .usage = std::nullopt}},
            .synthesis = Agent::gemini,
            .fingerprint = fingerprint};
}

CouncilRun councilRun(const std::string &state)
{
    CouncilRun r;
    r.id = "run-1";
    r.state = state;
    r.question = "Which queue?";
    r.synthesis = Agent::gemini;
    return r;
}

json::Value statusReply(std::optional<CouncilRun> r)
{
    return data(encode(Status{.run = std::move(r)}));
}

class CouncilHarness
{
public:
    CouncilHarness()
    {
        h.handlers["native_task_council_options"] = [](const json::Value &) { return data(encode(councilOptions())); };
        h.handlers["native_task_council_status"] = [this](const json::Value &) { return statusReply(current); };
        h.handlers["native_agent_efforts"] = [](const json::Value &) { return data(nullptr); };
        h.start();
        EXPECT_EQ(quillmere::test::run(h.store().refresh()), nullptr);
    }

    TaskAgentCouncil &open(std::string question = "", std::optional<std::string> runId = std::nullopt)
    {
        WorkItem task = h.store().tasks().front();
        council = std::make_unique<TaskAgentCouncil>(
            h.model(),
            TaskAgentCouncil::Inputs{.task = task,
                                     .initialQuestion = std::move(question),
                                     .initialRunID = std::move(runId),
                                     .submitted = [this](const std::string &q) { submitted.push_back(q); }},
            std::make_unique<FakeTimer>(wait));
        council->open();
        h.settle();
        return *council;
    }
    std::size_t count(const std::string &name) const { return h.requests(name).size(); }

    ModelHarness h;
    FakeWait wait;
    std::optional<CouncilRun> current; // what the status answers
    std::vector<std::string> submitted;
    std::unique_ptr<TaskAgentCouncil> council;
};

} // namespace

TEST(CouncilController, OptionsThatFailLeaveTheAdvisersUnavailable)
{
    CouncilHarness c;
    c.h.handlers["native_task_council_options"] = [](const json::Value &) {
        return failure("SERVICE_CLOSED", "The local workspace service disconnected.");
    };
    TaskAgentCouncil &council = c.open("Why?");
    EXPECT_EQ(council.state().error, "The local workspace service disconnected.");
    EXPECT_EQ(council.state().question, "") << "the composer's text is not taken over";
    EXPECT_EQ(c.count("native_task_council_status"), 0u);
    EXPECT_FALSE(council.canReview());
    // The loop runs on and never reads.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.wait.armed());
        c.wait.fire();
        c.h.settle();
    }
    EXPECT_EQ(c.count("native_task_council_status"), 0u);
    EXPECT_EQ(c.wait.delays.back(), std::chrono::milliseconds(650));
}

TEST(CouncilController, ACouncilResultAsksForItsRunAndAnActiveRunIsShown)
{
    CouncilHarness c;
    c.current = councilRun("complete");
    TaskAgentCouncil &council = c.open("", "run-1");
    EXPECT_EQ(c.h.lastRequest("native_task_council_status")["input"], (json::Value{{"taskId", "t1"}, {"runId", "run-1"}}));
    EXPECT_FALSE(council.state().editing);
    c.wait.fire();
    c.h.settle();
    EXPECT_EQ(c.count("native_task_council_status"), 1u) << "a finished run is never read again";

    CouncilHarness active;
    active.current = councilRun("synthesizing");
    TaskAgentCouncil &shown = active.open("A question of the composer");
    EXPECT_FALSE(shown.state().editing);
    EXPECT_EQ(shown.state().question, "A question of the composer");
}

// Polls start after a start, skip while an operation is in flight, stop when
// the run settles and end with the sheet.
TEST(CouncilController, PollingFollowsAnActiveRunOnly)
{
    CouncilHarness c;
    c.h.handlers["native_task_council_preview"] = [](const json::Value &) { return data(encode(reviewOf("f1"))); };
    c.h.handlers["native_task_council_start"] = [&c](const json::Value &) {
        c.current = councilRun("consulting");
        return data(encode(*c.current));
    };
    TaskAgentCouncil &council = c.open("Which queue?");
    ASSERT_TRUE(council.state().editing);
    c.wait.fire();
    c.h.settle();
    EXPECT_EQ(c.count("native_task_council_status"), 1u) << "the configuration is never polled";

    council.prepare();
    c.h.settle();
    council.start();
    c.h.settle();
    EXPECT_EQ(c.submitted, std::vector<std::string>{"Which queue?"});
    EXPECT_FALSE(council.state().editing);
    c.wait.fire();
    c.h.settle();
    ASSERT_EQ(c.count("native_task_council_status"), 2u);
    EXPECT_EQ(c.h.lastRequest("native_task_council_status")["input"], (json::Value{{"taskId", "t1"}}));

    // A cancel in flight: the loop wakes, reads nothing and waits again.
    council.cancel(*council.state().run);
    c.h.settle();
    ASSERT_TRUE(council.state().busy);
    c.wait.fire();
    c.h.settle();
    EXPECT_EQ(c.count("native_task_council_status"), 2u);
    c.current = councilRun("canceled");
    c.h.reply("native_task_council_cancel", data(encode(*c.current)));
    c.h.settle();
    EXPECT_EQ(council.state().run->state, "canceled");
    c.wait.fire();
    c.h.settle();
    EXPECT_EQ(c.count("native_task_council_status"), 2u) << "a settled run is not read";

    // Active again, then the sheet closes with a read in flight.
    council.retry(*council.state().run, "codex");
    c.h.reply("native_task_council_retry", data(encode(councilRun("consulting"))));
    c.h.settle();
    c.h.handlers.erase("native_task_council_status");
    c.wait.fire();
    c.h.settle();
    ASSERT_EQ(c.h.unanswered("native_task_council_status"), 1u);
    council.close();
    EXPECT_FALSE(c.wait.armed());
    c.h.reply("native_task_council_status", statusReply(councilRun("complete")));
    c.h.settle();
    EXPECT_EQ(council.state().run->state, "consulting") << "a read after the sheet closed is dropped";
    EXPECT_FALSE(c.wait.armed());
}

TEST(CouncilController, OneRequestIdPerReviewAcrossFailedAndRepeatedStarts)
{
    CouncilHarness c;
    int previews = 0;
    c.h.handlers["native_task_council_preview"] = [&previews](const json::Value &) {
        return data(encode(reviewOf("f" + std::to_string(++previews))));
    };
    TaskAgentCouncil &council = c.open("Which queue?");
    const std::string first = council.state().requestID;
    council.prepare();
    council.prepare(); // dropped while the first is in flight
    c.h.settle();
    EXPECT_EQ(c.count("native_task_council_preview"), 1u);
    const std::string reviewed = council.state().requestID;
    EXPECT_NE(reviewed, first) << "a preview brings a new id";
    EXPECT_EQ(council.state().reviewedInput, c.h.lastRequest("native_task_council_preview")["input"]);

    // The configuration changes after the review: the start sends the review's input.
    council.setQuestion(QStringLiteral("Something else"));
    council.start();
    c.h.reply("native_task_council_start", failure("CONFLICT", "The task changed after the review."));
    c.h.settle();
    EXPECT_EQ(council.state().error, "The task changed after the review.");
    EXPECT_TRUE(council.state().review.has_value());
    EXPECT_TRUE(c.submitted.empty());
    council.start();
    EXPECT_FALSE(council.state().error.has_value()) << "the next operation clears the error";
    c.h.reply("native_task_council_start", data(encode(councilRun("complete"))));
    c.h.settle();
    const auto starts = c.h.requests("native_task_council_start");
    ASSERT_EQ(starts.size(), 2u);
    json::Value expected = c.h.lastRequest("native_task_council_preview")["input"];
    expected["requestID"] = reviewed;
    expected["fingerprint"] = "f1";
    EXPECT_EQ(starts[0]["input"], expected);
    EXPECT_EQ(starts[1]["input"], expected);
    EXPECT_EQ(c.submitted, std::vector<std::string>{"Which queue?"});
    EXPECT_EQ(council.state().question, "Something else") << "the configuration survives a start";

    // A new consultation, a preview, "Back" and a second preview.
    council.setEditing(true);
    council.prepare();
    c.h.settle();
    council.back();
    council.prepare();
    c.h.settle();
    ASSERT_EQ(council.state().review->fingerprint, "f3");
    council.start();
    c.h.reply("native_task_council_start", data(encode(councilRun("consulting"))));
    c.h.settle();
    const json::Value last = c.h.lastRequest("native_task_council_start")["input"];
    EXPECT_EQ(last["fingerprint"], "f3");
    EXPECT_EQ(last["requestID"], council.state().requestID);
    EXPECT_NE(last["requestID"], reviewed);

    // A cancel answered with no run leaves the run view with nothing in it.
    council.cancel(*council.state().run);
    c.h.reply("native_task_council_cancel", data(nullptr));
    c.h.settle();
    EXPECT_FALSE(council.state().run.has_value());
    EXPECT_FALSE(council.state().editing);
}

TEST(CouncilController, AStartThatSucceedsAfterTheSheetClosedStillReportsItself)
{
    CouncilHarness c;
    c.h.handlers["native_task_council_preview"] = [](const json::Value &) { return data(encode(reviewOf("f1"))); };
    c.open("Which queue?").prepare();
    c.h.settle();
    c.council->start();
    c.h.settle();
    c.council->close();
    c.council.reset();
    c.h.reply("native_task_council_start", data(encode(councilRun("consulting"))));
    c.h.settle();
    EXPECT_EQ(c.submitted, std::vector<std::string>{"Which queue?"});
}

TEST(CouncilController, EffortListsGoOutTogetherAndAreAppliedTogether)
{
    CouncilHarness c;
    c.h.handlers.erase("native_agent_efforts");
    c.current = councilRun("complete");
    TaskAgentCouncil &council = c.open("Why?");
    const auto efforts = [](std::vector<std::string> models) {
        AgentEffortOptions o;
        for (auto &m : models)
            o.models.push_back({.id = m, .efforts = {"low", "high"}});
        return data(encode(o));
    };
    const auto agents = [&c] {
        std::vector<std::string> out;
        for (const auto &r : c.h.requests("native_agent_efforts"))
            out.push_back(r["input"]["agent"]);
        return out;
    };
    ASSERT_EQ(agents(), (std::vector<std::string>{"claude-code", "codex", "gemini"}))
        << "all three are asked before any answers";
    c.h.reply("native_agent_efforts", efforts({"opus"}));
    c.h.reply("native_agent_efforts", failure("INTERNAL", "No list."));
    c.h.settle();
    EXPECT_TRUE(council.state().picks.available.empty()) << "nothing applies before the last reply";
    c.h.reply("native_agent_efforts", efforts({"pro"}));
    c.h.settle();
    EXPECT_EQ(council.state().picks.available,
              (EffortLists{{Agent::claude, {{.id = "opus", .efforts = {"low", "high"}}}},
                           {Agent::gemini, {{.id = "pro", .efforts = {"low", "high"}}}}}));
    EXPECT_FALSE(council.state().error.has_value()) << "a failed list is not reported";

    // "View last consultation" before the lists arrive: none of them applies.
    const EffortLists before = council.state().picks.available;
    council.setEditing(false);
    council.setEditing(true);
    ASSERT_EQ(agents().size(), 6u);
    council.setEditing(false);
    for (int i = 0; i < 3; ++i)
        c.h.reply("native_agent_efforts", efforts({"sonnet"}));
    c.h.settle();
    EXPECT_EQ(council.state().picks.available, before);

    // Nor after the sheet closed.
    council.setEditing(true);
    ASSERT_EQ(agents().size(), 9u);
    council.close();
    for (int i = 0; i < 3; ++i)
        c.h.reply("native_agent_efforts", efforts({"haiku"}));
    c.h.settle();
    EXPECT_EQ(council.state().picks.available, before);
}
