// The inspector's rules without its widgets: the task's agent access, the
// plan's lines and a run's rows, and the recovery flow's confirmations.
#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/inspector/logic/AgentAccess.h"
#include "ui/task/inspector/logic/InspectorRules.h"
#include "ui/task/inspector/logic/RecoveryFlow.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace inspector = quillmere::task::inspector;

using namespace quillmere;

namespace {

class AgentAccessTest : public ::testing::Test
{
protected:
    AgentAccessTest()
        : access(
              [this](inspector::AgentAccess::Action action) {
                  actions.push_back(action);
                  return replies.wait();
              },
              [this](const QString &text) {
                  clipboard.clear(); // cleared first, written second
                  if (!copyWorks)
                      return false;
                  clipboard = text;
                  return true;
              },
              QStringLiteral("WEB-007"))
    {
    }
    ~AgentAccessTest() override { replies.drain(); }

    void reply(ConnectionState state)
    {
        replies.resolve(replies.size() - 1, [state] { return state; });
    }

    detailstest::Pending<ConnectionState> replies;
    std::vector<inspector::AgentAccess::Action> actions;
    QString clipboard = QStringLiteral("earlier");
    bool copyWorks = true;
    inspector::AgentAccess access;
};

TEST_F(AgentAccessTest, GrantCopiesTheConfigurationAndShowsTheExpiry)
{
    using Action = inspector::AgentAccess::Action;
    access.load(Action::status);
    EXPECT_TRUE(access.busy());
    reply({});
    EXPECT_FALSE(access.busy());
    EXPECT_EQ(access.description(),
              "Grant a local MCP client one hour to start, message, or stop work on WEB-007. Quillmere copies the "
              "HTTP configuration.");
    EXPECT_EQ(access.primaryTitle(), "Grant and copy");
    EXPECT_FALSE(access.offersRevoke());
    EXPECT_EQ(clipboard, "earlier") << "a reply without a configuration leaves the clipboard alone";

    access.load(Action::open);
    reply({.expiresAt = "2026-05-01T13:45:00.000Z", .value = "{config}"});
    EXPECT_EQ(clipboard, "{config}");
    EXPECT_TRUE(access.copied());
    const QLocale c(QLocale::C);
    const QString time = c.toString(access.expiry()->time(), QStringLiteral("HH:mm")); // no seconds
    EXPECT_EQ(access.description(c),
              "A local MCP client can start, message, or stop work on WEB-007 until " + time + ".");
    EXPECT_EQ(access.primaryTitle(), "Replace and copy");
    EXPECT_TRUE(access.offersRevoke());

    // Reopening clears the copied line; revoking brings the grant text back.
    access.load(Action::status);
    EXPECT_FALSE(access.copied());
    reply({.expiresAt = "2026-05-01T13:45:00Z", .value = std::nullopt});
    EXPECT_TRUE(access.expiry()) << "without fractional seconds too";
    access.load(Action::revoke);
    reply({});
    EXPECT_FALSE(access.offersRevoke());
    EXPECT_EQ(actions, (std::vector<Action>{Action::status, Action::open, Action::status, Action::revoke}));
}

TEST_F(AgentAccessTest, FailuresKeepTheExpiryAndAFailedCopyLeavesTheClipboardEmpty)
{
    using Action = inspector::AgentAccess::Action;
    access.load(Action::open);
    reply({.expiresAt = "2026-05-01T13:45:00.000Z", .value = std::nullopt});
    access.load(Action::revoke);
    replies.resolve(1, []() -> ConnectionState { throw ServiceFailure("SERVICE_ERROR", "Revoke failed."); });
    EXPECT_EQ(access.error(), "Revoke failed.");
    EXPECT_EQ(access.expiresAt(), "2026-05-01T13:45:00.000Z");
    EXPECT_FALSE(access.busy());

    copyWorks = false;
    access.load(Action::open);
    EXPECT_FALSE(access.error()) << "a new load clears the message";
    reply({.expiresAt = "2026-05-01T14:00:00.000Z", .value = "{config}"});
    EXPECT_FALSE(access.copied());
    EXPECT_EQ(access.error(), "The configuration could not be copied. Replace it to try again.");
    EXPECT_TRUE(clipboard.isEmpty());
    EXPECT_EQ(access.primaryTitle(), "Replace and copy");

    // An expiry that does not parse: the grant text, but the buttons of an access.
    access.load(Action::status);
    reply({.expiresAt = "tomorrow", .value = std::nullopt});
    EXPECT_TRUE(access.description().startsWith("Grant a local MCP client"));
    EXPECT_EQ(access.primaryTitle(), "Replace and copy");
    EXPECT_TRUE(access.offersRevoke());
}

} // namespace

namespace {

using quillmere::task::inspector::DetailRow;
using quillmere::task::inspector::PlanLine;

TEST(InspectorRules, PlanLinesTakeTheFirstTwentyNonEmptyLinesByTheirFirstRule)
{
    using K = PlanLine::Kind;
    const std::vector<PlanLine> expected{
        {K::done, "Shipped"}, {K::done, "Also"},   {K::open, "Next"},      {K::bullet, "Note"},
        {K::text, "  - [ ] indented"}, {K::heading, "Title"}, {K::text, "-no space"}, {K::heading, ""},
    };
    EXPECT_EQ(quillmere::task::inspector::planLines("- [x] Shipped\n\n- [X] Also\n- [ ] Next\n- Note\n  - [ ] indented\n"
                                              "### Title\n-no space\n#\n"),
              expected);
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "line " + std::to_string(i) + "\n\n";
    const auto shown = quillmere::task::inspector::planLines(many);
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown.back().text, "line 19");
    EXPECT_TRUE(quillmere::task::inspector::planLines("\n\n").empty());
    EXPECT_EQ(quillmere::task::inspector::planButtonTitle("\n\n"), "Open plan");
    EXPECT_EQ(quillmere::task::inspector::planButtonTitle(std::nullopt), "Create plan");
    EXPECT_EQ(quillmere::task::inspector::planButtonTitle(""), "Create plan");
}

TEST(InspectorRules, RunRowsShowUsageByScopeAndTheCostRule)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const struct
    {
        double usd;
        QLocale locale;
        QString text;
    } costs[] = {
        {0.004, us, "< $0.01"},
        {0, us, "$0.00"},
        {0.01, us, "$0.01"},
        {1234.5, us, "$1,234.50"},
        {0.004, de, QStringLiteral("< 0,01\u00a0$")},
        {0.02, QLocale::c(), "$0.02"}, // a launch without LANG reads as English, not as ICU's root
    };
    for (const auto &c : costs)
        EXPECT_EQ(quillmere::task::inspector::costText(c.usd, c.locale), c.text) << c.usd;

    AgentRun run;
    run.agent = Agent::codex;
    run.state = "review";
    run.effort = "xhigh";
    run.pickedUpAt = "bad date";
    run.usage = AgentRun::Usage{.scope = AgentRun::Usage::Scope::turn,
                                .inputTokens = 12345,
                                .outputTokens = std::nullopt,
                                .contextLimit = 200000,
                                .contextUsed = std::nullopt,
                                .costEstimateUSD = 0.004};
    EXPECT_EQ(quillmere::task::inspector::usageCaption(run), "Turn usage");
    EXPECT_EQ(quillmere::task::inspector::runRows(run, us),
              (std::vector<DetailRow>{{"Agent", "Codex", ""},
                                      {"Reasoning effort", "Extra high", ""},
                                      {"Input tokens", "12,345", ""},
                                      {"Context token limit", "200,000", ""},
                                      {"Cost estimate", "< $0.01", "Estimate reported by Codex."}}));

    // Without usage: "Unavailable" only once the run started and stopped.
    run.usage.reset();
    run.effort = "very-high";
    run.pickedUpAt = "2026-05-01T13:45:00Z";
    auto rows = quillmere::task::inspector::runRows(run, us);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].value, "Very High");
    EXPECT_EQ(rows[2].label, "Started");
    EXPECT_EQ(rows[3], (DetailRow{"Usage", "Unavailable", ""}));
    run.state = "queued";
    EXPECT_EQ(quillmere::task::inspector::runRows(run, us).size(), 3u);

    run.taskWorkspace = AgentRun::TaskWorkspace{.worktree = "/w"};
    EXPECT_FALSE(quillmere::task::inspector::offersWorkspaceActions(run));
    run.state = "review";
    EXPECT_TRUE(quillmere::task::inspector::offersWorkspaceActions(run));
}

} // namespace

namespace {

using quillmere::task::inspector::RecoveryFlow;

class RecoveryFlowTest : public ::testing::Test
{
protected:
    RecoveryFlowTest()
        : flow([this] { return previews.wait(); },
               [this](std::string fingerprint, std::string requestID) -> QCoro::Task<void> {
                   sent.emplace_back(fingerprint, requestID);
                   co_await confirms.wait();
               },
               [this] { return "fresh-" + std::to_string(++made); })
    {
    }
    ~RecoveryFlowTest() override
    {
        previews.drain();
        confirms.drain();
    }

    static RecoveryPreview preview(std::vector<RecoveryPreview::Change> changes, bool staged = false,
                                   std::optional<std::string> pending = std::nullopt)
    {
        return {.checkpointID = "c1", .fingerprint = "f1", .changes = std::move(changes),
                .changesStagedFiles = staged, .pendingRequestID = std::move(pending)};
    }

    detailstest::Pending<RecoveryPreview> previews;
    detailstest::Pending<int> confirms;
    std::vector<std::pair<std::string, std::string>> sent;
    int made = 0;
    RecoveryFlow flow;
};

TEST_F(RecoveryFlowTest, AFailedConfirmationIsSentAgainWithTheSameIdAndFingerprint)
{
    flow.review();
    previews.resolve(0, [] { return preview({{"a.txt", "modify"}, {"b.txt", "remove"}}); });
    ASSERT_TRUE(flow.preview());
    EXPECT_EQ(flow.requestID(), "fresh-1");
    EXPECT_EQ(flow.confirmTitle(), "Recover files");
    EXPECT_EQ(flow.rows(), (std::vector<std::pair<QString, QString>>{{"Restore", "a.txt"}, {"Remove", "b.txt"}}));

    flow.confirm();
    EXPECT_TRUE(flow.recovering());
    EXPECT_FALSE(flow.canConfirm());
    flow.confirm(); // a second press while one runs does nothing
    confirms.resolve(0, []() -> int { throw ServiceFailure("SERVICE_ERROR", "Git couldn’t restore."); });
    EXPECT_TRUE(flow.failed());
    EXPECT_EQ(flow.message(), "Git couldn’t restore.");
    ASSERT_TRUE(flow.preview()) << "the sheet stays for a retry";
    flow.confirm();
    confirms.resolve(1, [] { return 0; });
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"f1", "fresh-1"}, {"f1", "fresh-1"}}));
    EXPECT_FALSE(flow.preview());
    EXPECT_EQ(flow.message(), "Task files recovered. The safety checkpoint is saved.");

    // The next review clears the message at once.
    flow.review();
    EXPECT_FALSE(flow.message());
}

TEST_F(RecoveryFlowTest, APendingIdIsReusedAndEmptyPreviewsOfferNothing)
{
    flow.review();
    previews.resolve(0, [] { return preview({}, false, "3f2504e0-4f89-41d3-9a0c-0305e82c3301"); });
    EXPECT_EQ(flow.requestID(), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_EQ(flow.confirmTitle(), "Continue recovery");
    EXPECT_EQ(flow.emptyText(), "The workspace already matches this checkpoint.");
    EXPECT_FALSE(flow.canConfirm());

    flow.close();
    flow.review();
    previews.resolve(1, [] { return preview({}, true); });
    EXPECT_EQ(flow.rows(), (std::vector<std::pair<QString, QString>>{{"Restore staged changes", ""}}));
    EXPECT_TRUE(flow.canConfirm());
    EXPECT_EQ(flow.requestID(), "fresh-1");
    // Staged changes come first, also beside changed files.
    flow.review();
    previews.resolve(2, [] { return preview({{"a.txt", "modify"}}, true); });
    EXPECT_EQ(flow.rows(),
              (std::vector<std::pair<QString, QString>>{{"Restore staged changes", ""}, {"Restore", "a.txt"}}));

    flow.review();
    previews.resolve(3, []() -> RecoveryPreview { throw ServiceFailure("CONFLICT", "The task changed."); });
    EXPECT_EQ(flow.message(), "The task changed.");

    // Without an id maker of the test's, a fresh id is a lower-case UUID.
    RecoveryFlow plain([this] { return previews.wait(); }, {}, {});
    plain.review();
    previews.resolve(4, [] { return preview({}, true); });
    ASSERT_TRUE(plain.requestID());
    const QString id = QString::fromStdString(*plain.requestID());
    EXPECT_EQ(id, id.toLower());
    EXPECT_FALSE(QUuid::fromString(id).isNull());
}

} // namespace
