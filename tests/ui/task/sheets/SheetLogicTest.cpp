// The task sheets' rules without their widgets: drafting a text and a
// handoff's excerpt and picks.
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/sheets/logic/DraftTextFlow.h"
#include "ui/task/sheets/logic/HandoffRules.h"

#include <gtest/gtest.h>
#include <regex>

using namespace quillmere;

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

TEST(DraftTextFlowIds, ARequestIsNamedByAnUpperCaseUuid)
{
    detailstest::Pending<std::string> drafts;
    std::string askedId;
    DraftTextFlow flow(
        [&](std::string id, DraftTextFlow::Kind, QString) {
            askedId = id;
            return drafts.wait();
        },
        [](std::string) {});
    flow.setContext(QStringLiteral("The login loops"));
    flow.generate();
    EXPECT_TRUE(std::regex_match(askedId, std::regex("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")))
        << askedId;
    drafts.drain();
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
