#include "ui/sheets/logic/NewTaskRules.h"

#include "ui/sheets/logic/TaskDrafting.h"

#include <gtest/gtest.h>

using quillmere::sheets::NewTaskFields;
using quillmere::sheets::canDraftDetails;
using quillmere::sheets::canSaveNewTask;
using quillmere::sheets::displayedIssueType;
using quillmere::sheets::planContext;
using quillmere::sheets::planRequested;
using quillmere::sheets::starterPlan;
using quillmere::sheets::taskTitle;
using quillmere::sheets::titleTooLong;

using namespace quillmere;
using namespace quillmere::sheets;
using pairwell::IssueType;

TEST(NewTaskTitle, JoinsTrimmedLinesWithOneSpace)
{
    const struct
    {
        QString idea;
        QString title;
    } cases[] = {
        {QStringLiteral("  Fix login \n\n  on Safari "), QStringLiteral("Fix login on Safari")},
        {QStringLiteral("\t a\r\nb\rc\u2028d\u2029e\u0085f\x0B"
                        "g\x0C"
                        "h"),
         QStringLiteral("a b c d e f g h")},
        {QStringLiteral("\u00A0\u3000wide\u2003spaces\u00A0"), QStringLiteral("wide\u2003spaces")},
        {QStringLiteral("inner  spaces stay"), QStringLiteral("inner  spaces stay")},
        {QStringLiteral(" \n\t\n \u2028 "), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idea.toStdString());
        EXPECT_EQ(taskTitle(c.idea), c.title);
    }
}

TEST(NewTaskTitle, LimitCountsUtf16Units)
{
    EXPECT_TRUE(canSaveNewTask("b1", QString(500, QLatin1Char('x'))));
    EXPECT_FALSE(canSaveNewTask("b1", QString(501, QLatin1Char('x'))));
    EXPECT_TRUE(titleTooLong(QString(501, QLatin1Char('x'))));

    // Characters outside the Basic Multilingual Plane count two each.
    QString wide;
    for (int i = 0; i < 250; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_TRUE(canSaveNewTask("b1", wide));
    EXPECT_FALSE(canSaveNewTask("b1", wide + QLatin1Char('x')));

    EXPECT_FALSE(canSaveNewTask("", QStringLiteral("Title")));
    EXPECT_FALSE(canSaveNewTask("b1", taskTitle(QStringLiteral("  \n  "))));
}

TEST(NewTaskIssueType, BugPatternReadsTheRawDescription)
{
    const struct
    {
        const char *idea;
        IssueType type;
    } cases[] = {
        {"Bug: crash on launch", IssueType::bug},
        {"  bug - login fails", IssueType::bug},
        {"\n bug: on a second line of blanks", IssueType::bug},
        {"fix the bug in sync", IssueType::bug},
        {"Add a high priority bug for export", IssueType::bug},
        {"bug report for export", IssueType::bug},
        {"File a\ncritical bug", IssueType::bug},
        {"debug the parser", IssueType::issue},
        {"fix bugs", IssueType::issue},
        {"bugs in sync", IssueType::issue},
        {"crash: bug: later in the text", IssueType::issue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idea);
        EXPECT_EQ(displayedIssueType(std::nullopt, QString::fromUtf8(c.idea)), c.type);
    }
    EXPECT_EQ(displayedIssueType(IssueType::issue, QStringLiteral("Bug: crash")), IssueType::issue);
    EXPECT_EQ(displayedIssueType(IssueType::bug, QStringLiteral("tidy up")), IssueType::bug);
}

TEST(NewTaskPlan, PlanPatternReadsTheRawDescription)
{
    const struct
    {
        const char *idea;
        bool requested;
    } cases[] = {
        {"write a plan for login", true},
        {"Include a detailed plan", true},
        {"add me a markdown plan", true},
        {"plan for this task", true},
        {"Make it a step-by-step plan please", true},
        {"with\na plan", true},
        {"PLAN WITH THE TASK", true},
        {"include planning", false},
        {"create a new plan", false},
        {"explain the plan", false},
        {"rewrite a plan", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idea);
        EXPECT_EQ(planRequested(QString::fromUtf8(c.idea)), c.requested);
    }
}

TEST(NewTaskInput, SendsTheFieldsAsTypedAndPlanOnlyWhenMade)
{
    NewTaskFields fields{.boardId = "gone-board",
                         .title = taskTitle(QStringLiteral(" Ship \n it ")),
                         .notes = QStringLiteral("  notes with edges \n"),
                         .definitionOfDone = QStringLiteral(" done "),
                         .status = WorkStatus::sent,
                         .priority = Priority::none,
                         .issueType = IssueType::bug,
                         .planMarkdown = std::nullopt};
    const json::Value input = ops::createTask(newTask(fields)).input;
    EXPECT_EQ(input, (json::Value{{"boardId", "gone-board"},
                                  {"title", "Ship it"},
                                  {"notes", "  notes with edges \n"},
                                  {"definitionOfDone", " done "},
                                  {"status", "Sent to agent"},
                                  {"priority", "None"},
                                  {"issueType", "Bug"}}));
    EXPECT_FALSE(input.contains("requestKey"));

    fields.planMarkdown = "# Plan";
    EXPECT_EQ(ops::createTask(newTask(fields)).input.at("planMarkdown"), "# Plan");
}

TEST(NewTaskInput, DraftingIsOfferedWhileADetailFieldIsEmpty)
{
    EXPECT_TRUE(canDraftDetails(true, false, QString(), QStringLiteral("x")));
    EXPECT_TRUE(canDraftDetails(true, false, QStringLiteral(" "), QString()));
    EXPECT_FALSE(canDraftDetails(true, false, QStringLiteral(" "), QStringLiteral(" ")));
    EXPECT_FALSE(canDraftDetails(true, true, QString(), QString()));
    EXPECT_FALSE(canDraftDetails(false, false, QString(), QString()));
}

TEST(NewTaskInput, StarterPlanRepeatsTheTitleForEmptyNotes)
{
    EXPECT_EQ(starterPlan("Ship it", "", ""),
              "# Ship it\n\n## Goal\n\nShip it\n\n## Steps\n\n- [ ] Confirm the approach.\n- [ ] Complete the "
              "work.\n- [ ] Verify the result.\n\n## Definition of done\n\nThe result is complete and verified.\n");
    const std::string plan = starterPlan("T", " ", "Tests pass");
    EXPECT_NE(plan.find("## Goal\n\n \n\n## Steps"), std::string::npos);
    EXPECT_NE(plan.find("## Definition of done\n\nTests pass\n"), std::string::npos);
    EXPECT_EQ(planContext(QStringLiteral("T"), QStringLiteral("n"), QString()), "T\nn\nDefinition of done: ");
}
