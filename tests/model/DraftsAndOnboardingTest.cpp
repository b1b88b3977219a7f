#include "tests/model/ModelHarness.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;

TEST(ConversationDrafts, OnlyTheNewestVersionIsClearedByItsReply)
{
    ModelHarness h;
    h.start();
    h.model().storeConversationDraft("t1", "first");
    h.model().storeConversationDraft("t1", "second");
    h.reply("native_task_save_draft", data(nullptr)); // the first version's reply
    EXPECT_EQ(h.model().pendingConversationDraft("t1"), "second");
    h.reply("native_task_save_draft", data(nullptr));
    EXPECT_FALSE(h.model().pendingConversationDraft("t1"));
    const auto saves = h.requests("native_task_save_draft");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1].at("input"), json::Value({{"task", "t1"}, {"text", "second"}}));
    EXPECT_EQ(keyOf(saves[1]), "<none>");
}

TEST(ConversationDrafts, WaitForAReconnectAndSkipTasksWithAMessageInFlight)
{
    ModelHarness h;
    h.model().storeConversationDraft("t1", "offline");
    h.start();
    EXPECT_TRUE(h.requests("native_task_save_draft").empty()) << "the first ready sends no drafts";

    int failures = 0;
    h.handlers["native_task_save_draft"] = [](const json::Value &input) {
        return input.at("task") == "t2" ? failure("SERVICE_CLOSED", "x") : failure("INVALID", "Too long.");
    };
    h.model().storeConversationDraft("t2", "closed", [&](const std::exception_ptr &) { ++failures; });
    h.model().storeConversationDraft("t3", "refused", [&](const std::exception_ptr &) { ++failures; });
    ASSERT_TRUE(waitUntil([&] { return h.requests("native_task_save_draft").size() == 2; }));
    h.settle();
    EXPECT_EQ(failures, 1) << "a closed service is not reported";
    EXPECT_EQ(h.model().pendingConversationDraft("t2"), "closed");
    EXPECT_EQ(h.model().pendingConversationDraft("t3"), "refused");

    h.model().setTaskConversationSubmission(
        "t3", TaskConversationSubmission{.action = "send", .input = {}, .text = "hi", .retryError = {}});
    h.handlers.erase("native_task_save_draft");
    h.model().setWorkspaceReconnecting(true);
    h.event({{"event", "ready"}});
    std::set<std::string> resent;
    for (const auto &r : h.requests("native_task_save_draft"))
        resent.insert(r.at("input").at("text").get<std::string>());
    EXPECT_EQ(resent, (std::set<std::string>{"offline", "closed", "refused"}));
    EXPECT_EQ(h.requests("native_task_save_draft").size(), 4u) << "t3 has a message in flight";

    h.event({{"event", "conversation-reset"}});
    EXPECT_TRUE(h.model().taskConversationSubmissions().empty());
    EXPECT_EQ(h.model().conversationEpoch(), 1);
    h.reply("native_task_save_draft", data(nullptr));
    EXPECT_FALSE(h.model().pendingConversationDraft("t1"));
    h.model().setWorkspaceReconnecting(true);
    h.event({{"event", "ready"}});
    EXPECT_EQ(h.requests("native_task_save_draft").size(), 4u) << "reset drafts are never sent";
}

TEST(ConversationDrafts, AcceptedTextClearsOnlyAnUnchangedDraft)
{
    ModelHarness h;
    h.model().storeConversationDraft("t1", "  Fix it\n");
    h.model().clearAcceptedConversationDraft("t1", "Fix it");
    EXPECT_FALSE(h.model().pendingConversationDraft("t1"));
    h.model().storeConversationDraft("t1", "Fix it and more");
    h.model().clearAcceptedConversationDraft("t1", "Fix it");
    EXPECT_EQ(h.model().pendingConversationDraft("t1"), "Fix it and more");
}

TEST(Onboarding, OfferedOnceInTheMainProfileAndReplayedAfterSettings)
{
    ModelHarness h;
    std::vector<bool> shown;
    h.model().onboardingVisibilityChanged = [&](bool v) { shown.push_back(v); };
    h.model().offerOnboarding();
    h.model().setOnboardingActive(true);
    h.model().finishOnboarding();
    EXPECT_TRUE(h.settings().value("Quillmere.welcomeCompleted").toBool());
    h.model().offerOnboarding();
    EXPECT_FALSE(h.model().onboardingActive());
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));

    h.model().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    h.model().replayOnboarding();
    EXPECT_FALSE(h.model().sheet());
    EXPECT_FALSE(h.model().onboardingActive());
    h.model().sheetDismissed();
    EXPECT_TRUE(h.model().onboardingActive());
    h.model().finishOnboarding();
    h.model().sheetDismissed();
    EXPECT_FALSE(h.model().onboardingActive());

    ModelHarness introduced;
    introduced.settings().setValue("HasSeenConnectionIntroduction", true);
    introduced.model().offerOnboarding();
    EXPECT_FALSE(introduced.model().onboardingActive());

    ModelHarness isolated(false);
    isolated.model().offerOnboarding();
    EXPECT_FALSE(isolated.model().onboardingActive());
    isolated.model().replayOnboarding();
    EXPECT_TRUE(isolated.model().onboardingActive());
}

} // namespace
} // namespace quillmere
