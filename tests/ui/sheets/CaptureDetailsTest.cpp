// The quick capture's rules on an idea: its limit, the details made from it,
// whether an agent's draft is usable, and the bug-report pattern.
#include "pairwell/taskviews/IssueType.h"
#include "ui/sheets/logic/TaskDrafting.h"

#include <QString>
#include <gtest/gtest.h>

namespace quillmere::sheets {
namespace {

TEST(CaptureDetails, TheLimitCountsUtf16UnitsAfterTrimming)
{
    const std::string pair = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    const struct
    {
        std::string idea;
        bool over;
    } cases[] = {
        {std::string(2000, 'a'), false},
        {std::string(2001, 'a'), true},
        {" \n\t" + std::string(2000, 'a') + "\n  ", false},
        {std::string(1998, 'a') + pair, false},
        {std::string(1999, 'a') + pair, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isOverCaptureLimit(trimmedIdea(c.idea)), c.over) << c.idea.size();
    EXPECT_EQ(trimmedIdea("  \n "), "");
}

TEST(CaptureDetails, DetailsFromTheIdeaCollapseSpaceAndCutLongTitles)
{
    EXPECT_EQ(
        SuggestedTaskDetails::fromIdea("Fix  the\n\nlogin\tpage"),
        (SuggestedTaskDetails{.title = "Fix the login page", .notes = "", .definitionOfDone = "", .projectName = {}}));
    const std::string exact(500, 'x');
    EXPECT_EQ(SuggestedTaskDetails::fromIdea(exact).title, exact);
    EXPECT_EQ(SuggestedTaskDetails::fromIdea(exact).notes, "");
    const std::string longer(501, 'x');
    const auto cut = SuggestedTaskDetails::fromIdea(longer);
    EXPECT_EQ(cut.title, std::string(499, 'x') + "\xE2\x80\xA6");
    EXPECT_EQ(cut.notes, longer);
    // A pair of surrogates across the cut is dropped whole.
    const auto pair = SuggestedTaskDetails::fromIdea(std::string(498, 'x') + "\xF0\x9F\x98\x80" + "yy");
    EXPECT_EQ(pair.title, std::string(498, 'x') + "\xE2\x80\xA6");
}

TEST(CaptureDetails, ADraftIsUsableOnlyWithinItsLimits)
{
    const SuggestedTaskDetails good{.title = "T", .notes = "N", .definitionOfDone = "D", .projectName = {}};
    const struct
    {
        const char *why;
        SuggestedTaskDetails details;
        bool usable;
    } cases[] = {
        {"complete", good, true},
        {"a blank definition of done",
         {.title = "T", .notes = "N", .definitionOfDone = " \n", .projectName = {}},
         false},
        {"blank notes", {.title = "T", .notes = "", .definitionOfDone = "D", .projectName = {}}, false},
        {"a title of 500 units",
         {.title = std::string(500, 't'), .notes = "N", .definitionOfDone = "D", .projectName = {}},
         true},
        {"a title of 501 units",
         {.title = std::string(501, 't'), .notes = "N", .definitionOfDone = "D", .projectName = {}},
         false},
        {"notes of 8,001 bytes",
         {.title = "T", .notes = std::string(8001, 'n'), .definitionOfDone = "D", .projectName = {}},
         false},
        {"a definition of 10,001 units",
         {.title = "T", .notes = "N", .definitionOfDone = std::string(10001, 'd'), .projectName = {}},
         false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.details.isUsableForCapture(), c.usable) << c.why;
}

TEST(CaptureDetails, TheBugPatternDecidesTheIssueType)
{
    const std::pair<const char *, pairwell::IssueType> cases[] = {
        {"Bug: login fails", pairwell::IssueType::bug},
        {"fix the urgent bug", pairwell::IssueType::bug},
        {"Please file a high priority bug", pairwell::IssueType::bug},
        {"bug report from QA", pairwell::IssueType::bug},
        {"add bug", pairwell::IssueType::bug},
        {"debug the parser", pairwell::IssueType::issue},
        {"new bugs in sync", pairwell::IssueType::issue},
        {"a bug", pairwell::IssueType::issue},
        {"address bug", pairwell::IssueType::issue},
        {"bugs report", pairwell::IssueType::issue},
    };
    for (const auto &[idea, type] : cases)
        EXPECT_EQ(pairwell::inferredIssueType(idea), type) << idea;
}

// Typed and drafted text loses at its edges exactly what Qt's trimming takes:
// the Unicode spaces and line breaks, and nothing invisible that is no space.
TEST(CaptureDetails, TrimmingTakesOffWhatQtTakesOff)
{
    const char32_t edges[] = {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', 0x85,   0xA0,   0x1680, 0x2000, 0x200A,
                              0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0x200B, 0xFEFF, 0x180E, 0xAD,   U'x'};
    for (const char32_t c : edges) {
        const std::string edge = QString::fromUcs4(&c, 1).toStdString();
        const std::string idea = edge + edge + "an idea" + edge + " " + edge;
        EXPECT_EQ(trimmedIdea(idea), QString::fromStdString(idea).trimmed().toStdString()) << std::hex << std::uint32_t(c);
    }
}

} // namespace
} // namespace quillmere::sheets
