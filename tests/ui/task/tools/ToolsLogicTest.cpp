// The conversation tools' and the inspector's rules without their widgets:
// the quote's format, the source sheet's height, thread search's timing and
// stale replies, and the task's agent access.
#include "pairwell/theme/QuillmereTaskLink.h"
#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/inspector/logic/AgentAccess.h"
#include "ui/task/inspector/logic/InspectorRules.h"
#include "ui/task/inspector/logic/RecoveryFlow.h"
#include "ui/task/sheets/logic/CapturedTaskWindow.h"
#include "ui/task/sheets/logic/CapturedWindowControls.h"
#include "ui/task/sheets/logic/DraftTextFlow.h"
#include "ui/task/sheets/logic/HandoffRules.h"
#include "ui/task/sheets/logic/TaskWindowPicker.h"
#include "ui/task/tools/logic/ComposerSpeechCapture.h"
#include "ui/task/tools/logic/QuoteRules.h"
#include "ui/task/tools/logic/SourceRules.h"
#include "ui/task/tools/logic/ThreadSearch.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

using quillmere::task::CapturedTaskWindow;
using quillmere::task::DraftTextFlow;
using quillmere::task::TaskWindowPicker;
using quillmere::task::WindowChooser;
using quillmere::task::captureSheetMessage;
using quillmere::task::draftContext;
namespace inspector = quillmere::task::inspector;

using namespace quillmere;
using namespace quillmere::task::tools;

namespace {

constexpr const char *kTask = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

TEST(QuoteRules, QuoteTextIsTheLinkThenEveryLineQuoted)
{
    const QString link = QStringLiteral("quillmere://task/x?message=m");
    const struct
    {
        QString original;
        QString excerpt;
        QString quote;
    } cases[] = {
        {"One line", "One line", "[Codex · WEB-001](quillmere://task/x?message=m)\n> One line"},
        {"a\r\nb", "a\r\nb", "[Codex · WEB-001](quillmere://task/x?message=m)\n> a\n> \n> b"},
        {"end\n", "end\n", "[Codex · WEB-001](quillmere://task/x?message=m)\n> end\n> "},
        {"a\n\nb", "a\n\nb", "[Codex · WEB-001](quillmere://task/x?message=m)\n> a\n> \n> b"},
        {"  spaced  ", "  spaced  ", "[Codex · WEB-001](quillmere://task/x?message=m)\n>   spaced  "},
        {"long text", "long", "[Codex · WEB-001](quillmere://task/x?message=m) (edited excerpt)\n> long"},
        {QStringLiteral("a\u2028b"), QStringLiteral("a\u2028b"),
         "[Codex · WEB-001](quillmere://task/x?message=m)\n> a\n> b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.excerpt.toStdString());
        EXPECT_EQ(quoteText(QStringLiteral("Codex"), QStringLiteral("WEB-001"), link, c.original, c.excerpt), c.quote);
    }
    // Names go in as they are, brackets and all.
    EXPECT_EQ(quoteText("A]b", "K]", link, "x", "x"), "[A]b · K]](quillmere://task/x?message=m)\n> x");
}

TEST(QuoteRules, WhatCanBeQuoted)
{
    const QString emoji = QString::fromUtf8("😀");
    const QString atLimit(kMaxQuoteUnits, QLatin1Char('x'));
    const struct
    {
        QString text;
        bool valid;
    } cases[] = {
        {"x", true},
        {atLimit, true},
        {atLimit + "x", false},
        {QString(kMaxQuoteUnits - 1, QLatin1Char('x')) + emoji, false}, // a pair counts two units
        {" \n\t ", false},
        {QString("a") + QChar(u'\0') + "b", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validQuote(c.text), c.valid) << c.text.size();

    EXPECT_EQ(quotableText("", atLimit), atLimit);
    EXPECT_EQ(quotableText("", atLimit + "x"), ""); // too long to take whole
    EXPECT_EQ(quotableText("part", atLimit + "x"), "part");
}

TEST(QuoteRules, ALinkIsMadeOnlyForUsableIdsAndReadsBackTheSameId)
{
    const struct
    {
        std::string task;
        std::string message;
        bool linked;
    } cases[] = {
        {kTask, "run:message:1", true},
        {kTask, "a b&c=d#e?f/é", true},
        {kTask, std::string(240, 'm'), true},
        {kTask, std::string(241, 'm'), false},
        {kTask, "", false},
        {kTask, "tab\there", false},
        {kTask, "line\nfeed", false},
        {kTask, std::string("del\x7f"), false},
        {"not-a-uuid", "m", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const auto link = replyLink(c.task, c.message, false);
        ASSERT_EQ(link.has_value(), c.linked);
        if (!link)
            continue;
        const auto parsed = pairwell::QuillmereTaskLink::parse(link->toStdString());
        ASSERT_TRUE(parsed) << link->toStdString();
        EXPECT_EQ(parsed->messageId, c.message);
        EXPECT_EQ(parsed->taskId, kTask);
    }
    // A QA build's links use its own scheme.
    EXPECT_TRUE(replyLink(kTask, "m", true)->startsWith("quillmere-preview://task/"));
    EXPECT_TRUE(replyLink(kTask, "m", false)->startsWith("quillmere://task/"));
}

TEST(QuoteRules, ASelectionOfARealTextWidgetCountsLineFeeds)
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setPlainText(QStringLiteral("first\nsecond"));
    QTextCursor cursor = view.textCursor();
    cursor.select(QTextCursor::Document);
    view.setTextCursor(cursor);
    const QString raw = view.textCursor().selectedText();
    ASSERT_TRUE(raw.contains(QChar(0x2029))) << "the widget hands back paragraph separators";
    EXPECT_EQ(plainSelection(raw), "first\nsecond");
    EXPECT_EQ(plainSelection(raw).size(), 12);
}

TEST(SourceRules, HeightFollowsLinesCharactersAndTheDate)
{
    const auto source = [](std::string text, bool dated) {
        return std::optional(TaskSource{.title = "t", .text = std::move(text),
                                        .createdAt = dated ? std::optional<std::string>("soon") : std::nullopt});
    };
    const struct
    {
        std::optional<TaskSource> source;
        int height;
    } cases[] = {
        {std::nullopt, 148},
        {source("short", false), 139},
        {source("short", true), 157}, // even when the date does not parse
        {source("", false), 139},
        {source(std::string(660, 'x'), false), 319},
        {source(std::string(660, 'x'), true), 337},
        {source("a\nb\n", false), 175},   // three pieces, the last one empty
        {source("a\r\nb", false), 139},   // CR LF splits nothing
        {source(std::string(5000, 'x'), false), 355},
        {source(std::string(5000, 'x'), true), 373},
        {source("👩‍👩‍👧‍👦", false), 139}, // one grapheme however many units
    };
    for (const auto &c : cases)
        EXPECT_EQ(sourceHeight(c.source), c.height) << (c.source ? c.source->text.substr(0, 12) : "none");
    EXPECT_EQ(sourceFallbackTitle("message"), "Source reply");
    EXPECT_EQ(sourceFallbackTitle("output"), "Task source");
    EXPECT_EQ(sourceBody({.title = "Title", .text = "", .createdAt = std::nullopt}), "Title");
}

class ThreadSearchTest : public ::testing::Test
{
protected:
    ThreadSearchTest()
    {
        auto manual = std::make_unique<task::ManualDraftTimer>();
        timer = manual.get();
        search = std::make_unique<ThreadSearch>(
            [this](std::string query) {
                asked.push_back(query);
                return finds.wait();
            },
            [this](TaskFindMatch match) {
                loaded.push_back(match.resultID());
                return sources.wait();
            },
            std::move(manual));
    }
    ~ThreadSearchTest() override
    {
        finds.drain();
        sources.drain();
    }

    static TaskFindResults results(std::vector<std::string> ids)
    {
        TaskFindResults r;
        for (auto &id : ids)
            r.matches.push_back({.id = id, .kind = "message", .title = "Codex", .excerpt = ""});
        return r;
    }

    task::ManualDraftTimer *timer = nullptr;
    detailstest::Pending<TaskFindResults> finds;
    detailstest::Pending<TaskSource> sources;
    std::vector<std::string> asked, loaded;
    std::unique_ptr<ThreadSearch> search;
};

TEST_F(ThreadSearchTest, TypingSendsOneRequestAfterThePauseAndLateRepliesAreDropped)
{
    search->setQuery("   ");
    EXPECT_FALSE(timer->isActive()) << "blank: nothing to search";
    search->setQuery(" fo");
    search->setQuery(" foo ");
    EXPECT_EQ(timer->interval(), std::chrono::milliseconds(180));
    EXPECT_TRUE(asked.empty());
    timer->fire();
    ASSERT_EQ(asked, std::vector<std::string>{"foo"});

    // A keystroke while the reply is on its way: the list hides at once and
    // the older reply, arriving late, writes nothing.
    search->setQuery(" food ");
    finds.resolve(0, [] { return results({"old"}); });
    EXPECT_FALSE(search->results());
    timer->fire();
    finds.resolve(1, [] { return results({"new"}); });
    ASSERT_TRUE(search->showsResults());
    EXPECT_EQ(search->results()->matches[0].id, "new");
    EXPECT_EQ(search->searched(), " food "); // the field's text, untrimmed

    // A failure shows its sentence; the next change clears it.
    search->setQuery("bar");
    timer->fire();
    finds.resolve(2, []() -> TaskFindResults { throw ServiceFailure("SERVICE_ERROR", "Search broke."); });
    EXPECT_EQ(search->error(), "Search broke.");
    search->setQuery("bars");
    EXPECT_FALSE(search->error());
}

TEST_F(ThreadSearchTest, TheQueryLimitCountsUnitsAndSendsNothingOverIt)
{
    const QString emoji = QString::fromUtf8("😀");
    search->setQuery(QString(118, QLatin1Char('a')) + emoji);
    EXPECT_FALSE(search->error());
    EXPECT_TRUE(timer->isActive());
    search->setQuery(QString(119, QLatin1Char('a')) + emoji);
    EXPECT_EQ(search->error(), "Enter up to 120 characters.");
    EXPECT_FALSE(timer->isActive());
    timer->fire();
    EXPECT_TRUE(asked.empty());
}

TEST_F(ThreadSearchTest, ChoosingLoadsTheSourceEachTimeAndOnlyTheCurrentOneApplies)
{
    const TaskFindMatch first{.id = "1", .kind = "message", .title = "Codex", .excerpt = ""};
    const TaskFindMatch output{.id = "1", .kind = "output", .title = "ls", .excerpt = ""};
    search->choose(first);
    search->choose(output); // the first load is superseded
    sources.resolve(0, [] { return TaskSource{.title = "Codex", .text = "stale", .createdAt = std::nullopt}; });
    EXPECT_FALSE(search->source());
    sources.resolve(1, [] { return TaskSource{.title = "ls", .text = "files", .createdAt = std::nullopt}; });
    ASSERT_TRUE(search->source());
    EXPECT_EQ(search->source()->text, "files");

    search->back();
    EXPECT_FALSE(search->selection());
    search->choose(output);
    EXPECT_FALSE(search->source()) << "chosen again: loaded again";
    sources.resolve(2, []() -> TaskSource { throw ServiceFailure("NOT_FOUND", "This source is no longer available."); });
    EXPECT_EQ(search->error(), "This source is no longer available.");
    search->back();
    EXPECT_FALSE(search->error());
    EXPECT_EQ(loaded, (std::vector<std::string>{"message:1", "output:1", "output:1"}));
}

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

namespace {

using quillmere::task::DraftTextFlow;

class DraftTextFlowTest : public ::testing::Test
{
protected:
    DraftTextFlowTest()
        : flow(
              [this](std::string id, DraftTextFlow::Kind, QString context) {
                  asked.emplace_back(id, context);
                  return drafts.wait();
              },
              [this](std::string id) { withdrawn.push_back(id); }, [this] { return "ID-" + std::to_string(++made); })
    {
    }
    ~DraftTextFlowTest() override { drafts.drain(); }

    detailstest::Pending<std::string> drafts;
    std::vector<std::pair<std::string, QString>> asked;
    std::vector<std::string> withdrawn;
    int made = 0;
    DraftTextFlow flow;
};

TEST_F(DraftTextFlowTest, ALateReplyAfterCancelIsDroppedAndCancelSendsTheSameId)
{
    EXPECT_FALSE(flow.canGenerate()) << "no context yet";
    flow.setContext(QStringLiteral("  \n "));
    EXPECT_FALSE(flow.canGenerate());
    flow.setContext(QString(DraftTextFlow::kMaxContext + 1, QLatin1Char('x')));
    EXPECT_FALSE(flow.canGenerate());
    EXPECT_EQ(flow.message(), "Shorten the context to 6,000 characters.");
    flow.setContext(QStringLiteral("The login loops"));

    flow.generate();
    EXPECT_EQ(flow.requestId(), "ID-1");
    flow.generate(); // one in flight at a time
    EXPECT_EQ(asked.size(), 1u);
    flow.cancel();
    EXPECT_EQ(withdrawn, std::vector<std::string>{"ID-1"});
    EXPECT_FALSE(flow.drafting());
    drafts.resolve(0, [] { return std::string("Too late"); });
    EXPECT_FALSE(flow.hasResult());

    flow.generate();
    drafts.resolve(1, [] { return std::string(" Fix the login loop \n"); });
    ASSERT_TRUE(flow.hasResult());
    EXPECT_EQ(flow.result(), " Fix the login loop \n") << "kept as received";
    EXPECT_TRUE(flow.canUseResult());
    EXPECT_EQ(flow.usedText(), "Fix the login loop");

    // A failed regeneration keeps the earlier result and says why.
    flow.generate();
    drafts.resolve(2, []() -> std::string { throw ServiceFailure("SERVICE_ERROR", "The agent gave no answer."); });
    EXPECT_EQ(flow.error(), "The agent gave no answer.");
    EXPECT_TRUE(flow.hasResult());
    flow.cancel(); // nothing in flight: nothing sent
    EXPECT_EQ(withdrawn.size(), 1u);
}

TEST_F(DraftTextFlowTest, UsableResultsFollowTheKindsLimits)
{
    const struct
    {
        DraftTextFlow::Kind kind;
        QString result;
        bool usable;
    } cases[] = {
        {DraftTextFlow::Kind::title, QString(150, QLatin1Char('t')), true},
        {DraftTextFlow::Kind::title, QString(151, QLatin1Char('t')), false},
        {DraftTextFlow::Kind::title, QStringLiteral("two\nlines"), false},
        {DraftTextFlow::Kind::title, QStringLiteral("line\u2028sep"), false},
        {DraftTextFlow::Kind::title, QStringLiteral("  padded  \n"), true},
        {DraftTextFlow::Kind::summary, QStringLiteral("two\nlines"), true},
        {DraftTextFlow::Kind::commit, QString(4001, QLatin1Char('c')), false},
        {DraftTextFlow::Kind::commit, QStringLiteral(" \n "), false},
    };
    for (const auto &c : cases) {
        flow.setKind(c.kind);
        flow.setResult(c.result);
        EXPECT_EQ(flow.canUseResult(), c.usable) << c.result.left(20).toStdString();
    }
    flow.setApplying(true);
    EXPECT_FALSE(flow.canUseResult());
}

} // namespace

namespace {

TEST(HandoffRules, AnExcerptEndsOnACharacterBoundaryWithinNineHundredUnits)
{
    const QString emoji = QString::fromUtf8("😀");         // two units
    const QString family = QString::fromUtf8("👩‍👩‍👧"); // one character of eight units
    const struct
    {
        QString text;
        QString excerpt;
    } cases[] = {
        {"  short reply \n", "short reply"},
        {QString(900, QLatin1Char('a')), QString(900, QLatin1Char('a'))},
        {QString(899, QLatin1Char('a')) + emoji, QString(899, QLatin1Char('a'))}, // the pair would pass 900
        {QString(898, QLatin1Char('a')) + emoji + "b", QString(898, QLatin1Char('a')) + emoji},
        {QString(895, QLatin1Char('a')) + family, QString(895, QLatin1Char('a'))},
        {QString(900, QLatin1Char(' ')) + "word", ""},
        {" \n ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quillmere::task::handoffExcerpt(c.text), c.excerpt) << c.text.size();
}

TEST(HandoffRules, FourPicksAtMostSentOldestFirstAndAKeyReusedOnlyForTheSameSubmission)
{
    quillmere::task::HandoffSelection picks;
    for (const char *id : {"r5", "r3", "r1", "r4"})
        EXPECT_TRUE(picks.toggle(id));
    EXPECT_FALSE(picks.toggle("r2")) << "a fifth pick does nothing";
    EXPECT_FALSE(picks.contains("r2"));
    EXPECT_TRUE(picks.toggle("r4"));
    EXPECT_TRUE(picks.toggle("r2"));
    // Listed newest first; sent oldest first.
    EXPECT_EQ(picks.oldestFirst({"r5", "r4", "r3", "r2", "r1"}), (std::vector<std::string>{"r1", "r2", "r3", "r5"}));

    int made = 0;
    quillmere::task::HandoffAttempts attempts([&] { return "mac:K" + std::to_string(++made); });
    const quillmere::task::HandoffSubmission first{"gemini", std::nullopt, "Take over", {"r1"}};
    quillmere::task::HandoffSubmission other = first;
    other.model = "gemini-2.5-pro";
    EXPECT_EQ(attempts.keyFor(first), "mac:K1");
    EXPECT_EQ(attempts.keyFor(first), "mac:K1") << "pressed again unchanged: a retry";
    EXPECT_EQ(attempts.keyFor(other), "mac:K2");
    EXPECT_EQ(attempts.keyFor(first), "mac:K3") << "only the last attempt is remembered";
    quillmere::task::HandoffAttempts real;
    EXPECT_TRUE(QString::fromStdString(real.keyFor(first)).startsWith("mac:"));
}

} // namespace

namespace {

using quillmere::platform::FakeSpeechRecognition;
using quillmere::task::tools::ComposerSpeechCapture;
using Authorization = quillmere::platform::SpeechRecognition::Authorization;
using Phase = ComposerSpeechCapture::Phase;

class DictationTest : public ::testing::Test
{
protected:
    DictationTest()
    {
        auto manual = std::make_unique<task::ManualDraftTimer>();
        timer = manual.get();
        capture = std::make_unique<ComposerSpeechCapture>(speech, std::move(manual),
                                                          QLocale(QLocale::English, QLocale::UnitedStates));
    }

    static void settle() { QCoreApplication::processEvents(); }
    // Start, allowed everything: listening.
    void listen()
    {
        capture->start();
        speech.pendingAuthorization(Authorization::authorized);
        settle();
        ASSERT_EQ(capture->phase(), Phase::listening);
    }
    void say(std::optional<QString> text, bool isFinal = false, bool failed = false)
    {
        speech.handler({.text = std::move(text), .isFinal = isFinal, .failed = failed});
        settle();
    }

    FakeSpeechRecognition speech;
    task::ManualDraftTimer *timer = nullptr;
    std::unique_ptr<ComposerSpeechCapture> capture;
};

TEST_F(DictationTest, RecognisedTextFollowsTheEditorsTextWithOneSeparator)
{
    const struct
    {
        QString before;
        QString after;
    } cases[] = {{"", "hello there"}, {"Note.", "Note. hello there"}, {"Note ", "Note hello there"},
                 {"Line\n", "Line\nhello there"}};
    for (const auto &c : cases) {
        capture->setTranscript(c.before);
        listen();
        say(QStringLiteral("hello"));
        say(QStringLiteral("")); // an empty result changes nothing
        say(QStringLiteral("hello there"), true);
        EXPECT_EQ(capture->transcript(), c.after);
        EXPECT_EQ(capture->phase(), Phase::ready);
        EXPECT_FALSE(speech.running());
    }
}

TEST_F(DictationTest, AnAbandonedAttemptChangesNothing)
{
    capture->start();
    capture->start(); // already under way
    EXPECT_EQ(capture->phase(), Phase::requestingAccess);
    const auto answer = speech.pendingAuthorization;
    capture->reset(); // the sheet closed while the prompt was open
    answer(Authorization::denied);
    settle();
    EXPECT_EQ(capture->phase(), Phase::ready);
    EXPECT_FALSE(capture->error());
    EXPECT_EQ(speech.starts, 0);

    listen();
    const auto stale = speech.handler;
    capture->reset();
    stale({.text = QStringLiteral("late words"), .isFinal = true, .failed = false});
    settle();
    EXPECT_EQ(capture->transcript(), "");
}

TEST_F(DictationTest, ListeningEndsAfterNinetySecondsAndWaitsTwoForTheFinalResult)
{
    listen();
    EXPECT_EQ(timer->interval(), std::chrono::milliseconds(90000));
    say(QStringLiteral("partial"));
    timer->fire(); // as if Stop were pressed
    EXPECT_EQ(capture->phase(), Phase::finishing);
    EXPECT_EQ(speech.audioStops, 1);
    EXPECT_EQ(timer->interval(), std::chrono::milliseconds(2000));
    timer->fire(); // no final result in time
    EXPECT_EQ(capture->phase(), Phase::ready);
    EXPECT_EQ(capture->transcript(), "partial");
    EXPECT_FALSE(capture->error());

    // A recognition error after Stop says nothing; while listening it does.
    listen();
    capture->stop();
    say(std::nullopt, false, true);
    EXPECT_FALSE(capture->error());
    listen();
    say(std::nullopt, false, true);
    EXPECT_EQ(capture->error(), "Dictation stopped. You can edit the recognized text.");
    EXPECT_EQ(capture->transcript(), "partial") << "no failure clears the text";
}

TEST_F(DictationTest, EachRefusalHasItsSentenceAndLeavesTheCaptureReady)
{
    const struct
    {
        const char *name;
        std::function<void(FakeSpeechRecognition &)> setUp;
        Authorization speechAnswer;
        std::optional<bool> microphoneAnswer;
        const char *error;
    } cases[] = {
        {"no on-device recogniser", [](auto &s) { s.onDevice = false; }, Authorization::authorized, {},
         "On-device dictation is unavailable for the current language."},
        {"speech refused", [](auto &) {}, Authorization::denied, {},
         "Allow Speech Recognition in system settings to use dictation."},
        {"microphone restricted", [](auto &s) { s.microphone = Authorization::restricted; },
         Authorization::authorized, {}, "Allow Microphone in system settings to use dictation."},
        {"microphone refused when asked", [](auto &s) { s.microphone = Authorization::notDetermined; },
         Authorization::authorized, false, "Allow Microphone in system settings to use dictation."},
        {"recogniser busy", [](auto &s) { s.isAvailable = false; }, Authorization::authorized, {},
         "Dictation is temporarily unavailable."},
        {"no input", [](auto &s) { s.format = {0, 1}; }, Authorization::authorized, {},
         "Connect a microphone to use dictation."},
        {"no channel", [](auto &s) { s.format = {16000, 0}; }, Authorization::authorized, {},
         "Connect a microphone to use dictation."},
        {"engine fails", [](auto &s) { s.engineStarts = false; }, Authorization::authorized, {},
         "Quillmere couldn’t start the microphone."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechRecognition fresh;
        c.setUp(fresh);
        ComposerSpeechCapture capture(fresh, std::make_unique<task::ManualDraftTimer>(),
                                      QLocale(QLocale::English, QLocale::UnitedStates));
        capture.start();
        if (fresh.pendingAuthorization)
            fresh.pendingAuthorization(c.speechAnswer);
        settle();
        if (c.microphoneAnswer) {
            ASSERT_TRUE(fresh.pendingMicrophone);
            fresh.pendingMicrophone(*c.microphoneAnswer);
            settle();
        }
        EXPECT_EQ(capture.phase(), Phase::ready);
        EXPECT_EQ(capture.error(), c.error);
        EXPECT_FALSE(fresh.running());
    }
    // Other languages than the one shipped: the same sentence as no recogniser.
    FakeSpeechRecognition english;
    ComposerSpeechCapture german(english, std::make_unique<task::ManualDraftTimer>(), QLocale(QLocale::German));
    german.start();
    EXPECT_EQ(german.error(), "On-device dictation is unavailable for the current language.");

    EXPECT_FALSE(ComposerSpeechCapture::canInsert(Phase::ready, QStringLiteral(" \n "), 100));
    EXPECT_FALSE(ComposerSpeechCapture::canInsert(Phase::ready, QStringLiteral("hi "), 2)) << "spaces count";
    EXPECT_TRUE(ComposerSpeechCapture::canInsert(Phase::ready, QStringLiteral("hi"), 2));
    EXPECT_FALSE(ComposerSpeechCapture::canInsert(Phase::listening, QStringLiteral("hi"), 2));
}

} // namespace

namespace {

using quillmere::task::CapturedTaskWindow;

TEST(CapturedTaskWindow, PixelSizeKeepsTheLongerSideWithinTwoThousandFourHundred)
{
    const struct
    {
        QSizeF points;
        double scale;
        std::optional<QSize> pixels;
    } cases[] = {
        {{1200, 800}, 2, QSize(2400, 1600)},
        {{3000, 1000}, 2, QSize(2400, 800)},
        {{500, 300}, 1, QSize(500, 300)},
        {{5000, 1}, 1, QSize(2400, 1)}, // never below one pixel
        {{1001, 333}, 1.5, QSize(1501, 499)},
        {{0, 0}, 1, QSize(1, 1)}, // the display's scale bounds the factor
        {{100, 100}, 0, std::nullopt},
        {{100, 100}, std::nan(""), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CapturedTaskWindow::pixelSize(c.points, c.scale), c.pixels) << c.points.width() << "x" << c.scale;
}

TEST(CapturedTaskWindow, PngWhenItFitsElseJpegElseTooLargeNamedInUtc)
{
    // Noise: PNG cannot shrink it, JPEG can.
    QImage noise(400, 300, QImage::Format_RGB32);
    quint32 state = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state);
        }
    const CapturedTaskWindow capture{.image = noise,
                                     .source = std::nullopt,
                                     .capturedAt = QDateTime(QDate(2026, 3, 7), QTime(15, 5, 9, 250),
                                                             QTimeZone(3600)),
                                     .requestKey = QStringLiteral("mac:K")};
    const auto png = capture.attachment();
    EXPECT_EQ(png.name, "Window capture 2026-03-07T14-05-09Z.png");
    EXPECT_EQ(png.type, "image/png");
    EXPECT_TRUE(png.bytes.startsWith("\x89PNG"));

    // The bound is inclusive: exactly the PNG's size keeps PNG, one byte less takes JPEG.
    EXPECT_EQ(capture.attachment(png.bytes.size()).type, "image/png");
    const auto jpeg = capture.attachment(png.bytes.size() - 1);
    EXPECT_EQ(jpeg.type, "image/jpeg");
    EXPECT_EQ(jpeg.name, "Window capture 2026-03-07T14-05-09Z.jpeg");
    EXPECT_LE(jpeg.bytes.size(), png.bytes.size() - 1);
    EXPECT_THROW(capture.attachment(100), quillmere::task::CaptureTooLarge);
}

} // namespace

namespace {

using quillmere::platform::FakeWindowCapture;
using quillmere::task::TaskWindowPicker;
using quillmere::task::WindowChooser;

class FakeChooser : public WindowChooser
{
public:
    bool active() const override { return isActive; }
    Configuration configuration() const override { return current; }
    void setConfiguration(Configuration c) override { current = c; }
    void present(std::vector<quillmere::platform::WindowCapture::Window> windows, Callbacks c) override
    {
        isActive = true;
        shown = std::move(windows);
        callbacks = std::move(c);
        ++opens;
    }
    void dismiss() override { isActive = false; }

    bool isActive = false;
    Configuration current{.singleWindowOnly = false, .allowsChangingSelection = true};
    std::vector<quillmere::platform::WindowCapture::Window> shown;
    Callbacks callbacks;
    int opens = 0;
};

class WindowPickerTest : public ::testing::Test
{
protected:
    WindowPickerTest()
    {
        windows.list = {{.id = 1, .pid = 42, .title = "Editor", .frame = QRect(0, 0, 3000, 1000)},
                        {.id = 2, .pid = 7, .title = "Quillmere", .frame = QRect(0, 0, 800, 600)}};
        QImage red(60, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        windows.image = red;
    }
    static void settle() { QCoreApplication::processEvents(); }

    FakeWindowCapture windows;
    FakeChooser chooser;
    const WindowChooser::Configuration original{.singleWindowOnly = false, .allowsChangingSelection = true};
    TaskWindowPicker picker{windows, chooser, 7};
};

TEST_F(WindowPickerTest, AChosenWindowIsCapturedOnceAndTheConfigurationRestored)
{
    picker.choose();
    picker.choose(); // busy: nothing
    EXPECT_EQ(chooser.opens, 1);
    EXPECT_TRUE(picker.busy());
    EXPECT_EQ(chooser.current, (WindowChooser::Configuration{.singleWindowOnly = true, .allowsChangingSelection = false}));
    ASSERT_EQ(chooser.shown.size(), 1u) << "this application's own window is not offered";
    chooser.callbacks.chosen(chooser.shown[0]);
    settle();
    ASSERT_TRUE(picker.capture());
    EXPECT_EQ(picker.capture()->image.size(), QSize(2400, 800));
    EXPECT_EQ(picker.capture()->source->title, "Editor");
    EXPECT_TRUE(picker.capture()->requestKey.startsWith("mac:"));
    EXPECT_FALSE(picker.busy());
    EXPECT_FALSE(chooser.isActive);
    EXPECT_EQ(chooser.current, original);
    EXPECT_EQ(windows.releases, 1) << "the windows kept for capturing are let go";
}

TEST_F(WindowPickerTest, CancelFailuresAndLateAnswersLeaveNoCapture)
{
    // Another pick holds the chooser: said, and nothing else changes.
    chooser.isActive = true;
    picker.choose();
    EXPECT_EQ(picker.error(), "Close the active window picker and try again.");
    EXPECT_FALSE(picker.busy());
    chooser.isActive = false;

    picker.choose();
    EXPECT_FALSE(picker.error());
    chooser.callbacks.cancelled();
    settle();
    EXPECT_FALSE(picker.busy());
    EXPECT_FALSE(picker.error());
    EXPECT_EQ(chooser.current, original);
    EXPECT_EQ(windows.releases, 1);

    picker.choose();
    chooser.callbacks.failed();
    settle();
    EXPECT_EQ(picker.error(), "The computer window picker could not open.");
    EXPECT_EQ(chooser.current, original);

    // A capture that arrives after the pick was reset is dropped.
    picker.choose();
    const auto late = chooser.callbacks.chosen;
    const auto window = chooser.shown[0];
    picker.reset();
    late(window);
    settle();
    EXPECT_FALSE(picker.capture());
    EXPECT_EQ(windows.captures, 0);

    // A window that will not give its pixels.
    windows.image.reset();
    picker.choose();
    chooser.callbacks.chosen(chooser.shown[0]);
    settle();
    EXPECT_EQ(picker.error(), "This window could not be captured. Choose a visible window and try again.");
    EXPECT_FALSE(picker.busy());

    // No display (Wayland): the picker cannot open.
    windows.isAvailable = false;
    picker.choose();
    EXPECT_EQ(picker.error(), "The computer window picker could not open.");
    EXPECT_EQ(chooser.current, original);
}

} // namespace

namespace {

using quillmere::task::AccessibleTree;

class FakeTree : public AccessibleTree
{
public:
    struct Node
    {
        Role role = Role::other;
        std::optional<QString> title;
        std::optional<QPointF> position;
        std::optional<QSizeF> size;
        std::vector<Element> children;
    };

    Element add(Node node)
    {
        nodes.push_back(std::move(node));
        return nodes.size() - 1;
    }
    Element add(Role role, std::optional<QString> title, std::vector<Element> children = {})
    {
        return add(Node{.role = role, .title = std::move(title), .position = std::nullopt, .size = std::nullopt,
                        .children = std::move(children)});
    }
    std::vector<Element> windows(std::size_t limit) override { return first(tops, limit); }
    Role role(Element e) override { return nodes[e].role; }
    std::optional<QString> title(Element e) override { return nodes[e].title; }
    std::optional<QPointF> position(Element e) override { return nodes[e].position; }
    std::optional<QSizeF> size(Element e) override { return nodes[e].size; }
    std::vector<Element> children(Element e, std::size_t limit) override { return first(nodes[e].children, limit); }

    static std::vector<Element> first(const std::vector<Element> &all, std::size_t limit)
    {
        return {all.begin(), all.begin() + std::ptrdiff_t(std::min(limit, all.size()))};
    }

    std::vector<Node> nodes;
    std::vector<Element> tops;
};

const quillmere::task::CapturedTaskWindow::Source kSource{.process = 1, .title = "Settings", .frame = QRectF(100, 50, 400, 300)};

FakeTree::Element window(FakeTree &tree, QPointF at, std::vector<FakeTree::Element> children = {},
                         QString title = "Settings")
{
    const auto w = tree.add({.role = AccessibleTree::Role::other, .title = title, .position = at,
                             .size = QSizeF(400, 300), .children = std::move(children)});
    tree.tops.push_back(w);
    return w;
}

TEST(CapturedWindowControls, TheOneMatchingWindowIsFoundWithinTwoUnits)
{
    using Role = AccessibleTree::Role;
    const struct
    {
        QPointF at;
        bool found;
    } cases[] = {{{100, 50}, true}, {{102, 48}, true}, {{102.5, 50}, false}, {{100, 47.5}, false}};
    for (const auto &c : cases) {
        FakeTree tree;
        const auto ok = tree.add(Role::button, "OK");
        window(tree, c.at, {ok});
        window(tree, {100, 50}, {ok}, "Other"); // another title never matches
        EXPECT_EQ(quillmere::task::readWindowControls(tree, kSource), c.found ? "Button — OK" : "") << c.at.x();
    }
    FakeTree twice;
    window(twice, {100, 50});
    window(twice, {101, 50});
    EXPECT_EQ(quillmere::task::readWindowControls(twice, kSource), "") << "two windows match: none is read";
}

TEST(CapturedWindowControls, TheWalkReadsControlsInOrderWithoutTextWithinItsLimits)
{
    using Role = AccessibleTree::Role;
    FakeTree tree;
    const auto inField = tree.add(Role::button, "Hidden in a field");
    const auto field = tree.add(Role::text, "secret typed text", {inField});
    const auto save = tree.add(Role::button, "  Save\n changes ");
    const auto again = tree.add(Role::button, "Save changes"); // the same label once
    const auto remember = tree.add(Role::checkBox, "Remember me");
    const auto plain = tree.add(Role::other, "A group", {remember});
    const auto longTitle = tree.add(Role::slider, QString(90, QLatin1Char('v')));
    window(tree, {100, 50}, {save, field, plain, again, longTitle});
    // Siblings in their order; a label seen again keeps the place where the
    // walk (last sibling first) met it first.
    EXPECT_EQ(quillmere::task::readWindowControls(tree, kSource),
              "Checkbox — Remember me\nButton — Save changes\nSlider — " + QString(80, QLatin1Char('v')));

    // Twenty labels at most; a walk out of time stops where it is.
    FakeTree many;
    std::vector<FakeTree::Element> buttons;
    for (int i = 0; i < 30; ++i)
        buttons.push_back(many.add(Role::button, QString::number(i)));
    window(many, {100, 50}, buttons);
    const QStringList labels = quillmere::task::readWindowControls(many, kSource).split(QLatin1Char('\n'));
    ASSERT_EQ(labels.size(), 20) << "24 top-level elements, 20 labels";
    EXPECT_EQ(labels.front(), "Button — 4");
    EXPECT_EQ(labels.back(), "Button — 23");
    auto clock = std::chrono::steady_clock::time_point{};
    const QString timed = quillmere::task::readWindowControls(many, kSource, [&] {
        clock += std::chrono::milliseconds(100);
        return clock;
    });
    EXPECT_LT(timed.split(QLatin1Char('\n')).size(), 10);
}

} // namespace

TEST(CaptureSheetRules, OneMessageAtATimeAndLabelsThatMustFitTheDraft)
{
    using quillmere::task::captureSheetMessage;
    using quillmere::task::draftContext;
    EXPECT_EQ(draftContext(" \n\t "), "") << "blank labels add nothing";
    EXPECT_EQ(draftContext("\n Button — Save \n"), "Captured window controls\nButton — Save");

    const QString labels = draftContext(QStringLiteral("Button — 💾")); // the emoji counts two units
    const qsizetype size = QStringLiteral("Captured window controls\nButton — ").size() + 2;
    ASSERT_EQ(labels.size(), size);
    const std::optional<QString> attach = QStringLiteral("attach"), picker = QStringLiteral("picker"),
                                 context = QStringLiteral("context"), none;
    const QString tooLong = QStringLiteral("Shorten the control labels to fit the message draft.");
    const struct
    {
        std::optional<QString> attach, picker, context;
        QString draft;
        qsizetype available;
        std::optional<QString> shown;
    } cases[] = {
        {attach, picker, context, labels, 0, attach},
        {none, picker, context, labels, 0, picker},
        {none, none, context, labels, 0, context},
        {none, none, none, labels, size - 1, tooLong},
        {none, none, none, labels, size, none},
        {none, none, none, QString(), 0, none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(captureSheetMessage(c.attach, c.picker, c.context, c.draft, c.available), c.shown)
            << c.shown.value_or("(none)").toStdString();
}
