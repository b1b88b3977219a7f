#include "model/AgentChat.h"
#include "tests/model/ModelHarness.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;
using std::chrono::milliseconds;

// A model that may offer first-run prompts: the main profile, a snapshot,
// the active window, nothing open or running.
class FirstRunPrompts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
        h.window().setIsWorkspaceWindowActive(true);
    }

    WorkspaceModel &model() { return h.model(); }

    ModelHarness h;
};

TEST_F(FirstRunPrompts, OnboardingIsOfferedOnlyWhileNothingElseAsksForTheUser)
{
    ASSERT_TRUE(model().canOfferOnboarding());
    const struct
    {
        const char *why;
        std::function<void(ModelHarness &)> change;
    } cases[] = {
        {"not the active window", [](ModelHarness &m) { m.window().setIsWorkspaceWindowActive(false); }},
        {"a start-up error", [](ModelHarness &m) { m.store().setStartupError(std::string("Broke.")); }},
        {"a sheet", [](ModelHarness &m) { m.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings)); }},
        {"a notice", [](ModelHarness &m) { m.window().setNotice(Notice::make("Quillmere", "Hi")); }},
        {"unsaved edits", [](ModelHarness &m) { m.window().setDraftDirty(true); }},
        {"a quick add", [](ModelHarness &m) { m.window().setIsQuickAdding(true); }},
        {"the onboarding itself", [](ModelHarness &m) { m.window().setOnboardingActive(true); }},
        {"the new-task toast", [](ModelHarness &m) { m.window().setCreatedTask(task("t1")); }},
        {"an agent waiting for input",
         [](ModelHarness &m) {
             AgentRun run;
             run.state = "needs-input";
             m.snapshot.agentRuns = {run};
             m.store().scheduleRefresh();
             m.runRefresh();
         }},
        {"no snapshot",
         [](ModelHarness &m) {
             m.handlers["snapshot"] = [](const json::Value &) { return data(nullptr); };
             m.store().scheduleRefresh();
             m.runRefresh();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ModelHarness other;
        other.start();
        other.runRefresh();
        other.window().setIsWorkspaceWindowActive(true);
        ASSERT_TRUE(other.model().canOfferOnboarding());
        c.change(other);
        EXPECT_FALSE(other.model().canOfferOnboarding());
    }

    AgentRun finished;
    finished.state = "completed";
    h.snapshot.agentRuns = {finished};
    model().store().scheduleRefresh();
    h.runRefresh();
    EXPECT_TRUE(model().canOfferOnboarding()) << "a finished run keeps nobody waiting";

    ModelHarness isolated(false);
    isolated.start();
    isolated.runRefresh();
    isolated.window().setIsWorkspaceWindowActive(true);
    EXPECT_FALSE(isolated.model().canOfferOnboarding()) << "only the main profile offers it";
}

TEST_F(FirstRunPrompts, TheReviewInvitationWaitsForElevenUninterruptedSeconds)
{
    const auto interrupt = [](ModelHarness &m) {
        m.window().setNotice(Notice::make("Quillmere", "Hi"));
        m.window().setNotice(std::nullopt);
    };
    const struct
    {
        const char *why;
        std::function<void(ModelHarness &)> during; // after the first 6 s
        milliseconds after;                         // then this much more
        bool invited;
    } cases[] = {
        {"eleven seconds", [](ModelHarness &) {}, milliseconds(5000), true},
        {"a moment short", [](ModelHarness &) {}, milliseconds(4990), false},
        {"a notice restarts the wait", interrupt, milliseconds(5000), false},
        {"eleven seconds after the notice", interrupt, milliseconds(11000), true},
        {"the window lost and got back",
         [](ModelHarness &m) {
             m.window().setIsWorkspaceWindowActive(false);
             m.window().setIsWorkspaceWindowActive(true);
         },
         milliseconds(5000), false},
        {"a new task shown", [](ModelHarness &m) { m.window().setCreatedTask(task("t1")); }, milliseconds(11000),
         false},
        {"a key or a click restarts the wait", [](ModelHarness &m) { m.model().userActed(); }, milliseconds(5000),
         false},
        {"eleven seconds after the key", [](ModelHarness &m) { m.model().userActed(); }, milliseconds(11000), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ModelHarness m;
        m.start();
        m.runRefresh();
        m.window().setIsWorkspaceWindowActive(true);
        for (int i = 0; i < 3; ++i)
            m.model().reviewMilestone().recordActivity();
        m.clock().advance(milliseconds(6000));
        c.during(m);
        m.clock().advance(c.after);
        m.settle();
        EXPECT_EQ(m.window().sheet().has_value() && m.window().sheet()->is(WorkspaceSheet::Plain::review), c.invited);
        EXPECT_EQ(m.model().reviewMilestone().requested(), c.invited);
    }

    // Not due: the window may be free for as long as it likes, and keys
    // start no wait.
    model().userActed();
    model().reviewMilestone().recordActivity();
    h.clock().advance(milliseconds(60000));
    h.settle();
    EXPECT_FALSE(model().window().sheet());
}

} // namespace
} // namespace quillmere
