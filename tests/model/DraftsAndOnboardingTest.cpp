#include "tests/model/ModelHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;

TEST(ConversationDrafts, OnlyTheNewestVersionIsClearedByItsReply)
{
    ModelHarness h;
    h.start();
    h.drafts().store("t1", "first");
    h.drafts().store("t1", "second");
    h.reply("native_task_save_draft", data(nullptr)); // the first version's reply
    EXPECT_EQ(h.drafts().pending("t1"), "second");
    h.reply("native_task_save_draft", data(nullptr));
    EXPECT_FALSE(h.drafts().pending("t1"));
    const auto saves = h.requests("native_task_save_draft");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1].at("input"), json::Value({{"task", "t1"}, {"text", "second"}}));
    EXPECT_EQ(keyOf(saves[1]), "<none>");
}

TEST(ConversationDrafts, WaitForAReconnectAndSkipTasksWithAMessageInFlight)
{
    ModelHarness h;
    h.drafts().store("t1", "offline");
    h.start();
    EXPECT_TRUE(h.requests("native_task_save_draft").empty()) << "the first ready sends no drafts";

    int failures = 0;
    h.handlers["native_task_save_draft"] = [](const json::Value &input) {
        return input.at("task") == "t2" ? failure("SERVICE_CLOSED", "x") : failure("INVALID", "Too long.");
    };
    h.drafts().store("t2", "closed", [&](const std::exception_ptr &) { ++failures; });
    h.drafts().store("t3", "refused", [&](const std::exception_ptr &) { ++failures; });
    ASSERT_TRUE(waitUntil([&] { return h.requests("native_task_save_draft").size() == 2; }));
    h.settle();
    EXPECT_EQ(failures, 1) << "a closed service is not reported";
    EXPECT_EQ(h.drafts().pending("t2"), "closed");
    EXPECT_EQ(h.drafts().pending("t3"), "refused");

    h.drafts().setSubmission(
        "t3", TaskConversationSubmission{
                  .request = {.name = operation::addUserComment, .input = {}}, .text = "hi", .retryError = {}});
    h.handlers.erase("native_task_save_draft");
    h.store().setWorkspaceReconnecting(true);
    h.event({{"event", "ready"}});
    std::set<std::string> resent;
    for (const auto &r : h.requests("native_task_save_draft"))
        resent.insert(r.at("input").at("text").get<std::string>());
    EXPECT_EQ(resent, (std::set<std::string>{"offline", "closed", "refused"}));
    EXPECT_EQ(h.requests("native_task_save_draft").size(), 4u) << "t3 has a message in flight";

    QSignalSpy reset(&h.drafts(), &ConversationDrafts::conversationsReset);
    h.event({{"event", "conversation-reset"}});
    EXPECT_TRUE(h.drafts().submissions().empty());
    EXPECT_EQ(reset.count(), 1);
    h.reply("native_task_save_draft", data(nullptr));
    EXPECT_FALSE(h.drafts().pending("t1"));
    h.store().setWorkspaceReconnecting(true);
    h.event({{"event", "ready"}});
    EXPECT_EQ(h.requests("native_task_save_draft").size(), 4u) << "reset drafts are never sent";
}

TEST(ConversationDrafts, AcceptedTextClearsOnlyAnUnchangedDraft)
{
    ModelHarness h;
    h.drafts().store("t1", "  Fix it\n");
    h.drafts().clearAccepted("t1", "Fix it");
    EXPECT_EQ(h.drafts().pending("t1"), "") << "the stored draft is emptied, not left as it was";
    h.drafts().store("t1", "Fix it and more");
    h.drafts().clearAccepted("t1", "Fix it");
    EXPECT_EQ(h.drafts().pending("t1"), "Fix it and more");
}

TEST(Onboarding, OfferedOnceInTheMainProfileAndReplayedAfterSettings)
{
    ModelHarness h;
    std::vector<bool> shown;
    QObject::connect(&h.window(), &WindowState::onboardingActiveChanged, [&](bool v) { shown.push_back(v); });
    h.window().offerOnboarding();
    h.window().setOnboardingActive(true);
    h.window().finishOnboarding();
    EXPECT_TRUE(h.settings().value("Quillmere.welcomeCompleted").toBool());
    h.window().offerOnboarding();
    EXPECT_FALSE(h.window().onboardingActive());
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));

    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    h.window().replayOnboarding();
    EXPECT_FALSE(h.window().sheet());
    EXPECT_FALSE(h.window().onboardingActive());
    h.window().sheetDismissed();
    EXPECT_TRUE(h.window().onboardingActive());
    h.window().finishOnboarding();
    h.window().sheetDismissed();
    EXPECT_FALSE(h.window().onboardingActive());

    ModelHarness introduced;
    introduced.settings().setValue("HasSeenConnectionIntroduction", true);
    introduced.model().window().offerOnboarding();
    EXPECT_FALSE(introduced.model().window().onboardingActive());

    ModelHarness isolated(false);
    isolated.window().offerOnboarding();
    EXPECT_FALSE(isolated.window().onboardingActive());
    isolated.window().replayOnboarding();
    EXPECT_TRUE(isolated.window().onboardingActive());
}

} // namespace
} // namespace quillmere
