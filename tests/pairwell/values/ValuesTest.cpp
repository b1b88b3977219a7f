#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/theme/QuillmereTheme.h"

#include <gtest/gtest.h>

using namespace pairwell;

TEST(SharedValues, DecodeOnlyTheirExactStoredTexts)
{
    EXPECT_EQ(json::decodeAs<QuillmereTheme>(json::Value("warm-paper")), QuillmereTheme::paper);
    EXPECT_EQ(json::decodeAs<IssueType>(json::Value("Bug")), IssueType::bug);
    EXPECT_EQ(json::decodeAs<PhoneAgent>(json::Value("claude-code")), PhoneAgent::claude);
    EXPECT_THROW(json::decodeAs<QuillmereTheme>(json::Value("paper")), json::DecodeError);
    EXPECT_THROW(json::decodeAs<QuillmereTheme>(json::Value(1)), json::DecodeError);
    EXPECT_THROW(json::decodeAs<IssueType>(json::Value("bug")), json::DecodeError);
    EXPECT_THROW(json::decodeAs<PhoneAgent>(json::Value("claude")), json::DecodeError);
    for (const QuillmereTheme theme : kAllQuillmereThemes)
        EXPECT_EQ(json::decodeAs<QuillmereTheme>(json::encode(theme)), theme);
}

TEST(SharedValues, InfersBugReportsFromRequestText)
{
    const struct
    {
        const char *text;
        IssueType expected;
    } cases[] = {
        {"  BUG: login fails", IssueType::bug},
        {"bug - crash on start", IssueType::bug},
        {"Login fails. bug: maybe", IssueType::issue},
        {"Please create a critical bug for the crash", IssueType::bug},
        {"file an urgent bug", IssueType::bug},
        {"fix the bug in sync", IssueType::bug},
        {"new bug", IssueType::bug},
        {"fix the bugs in sync", IssueType::issue},
        {"debug the bugfix branch", IssueType::issue},
        {"see the bug report", IssueType::bug},
        {"open a bug\tticket", IssueType::bug},
        {"", IssueType::issue},
        {"Crash\nbug: on the second line", IssueType::issue},
        {"fix the\u00A0bug", IssueType::bug},             // ICU's \s takes a no-break space
        {"r\u00E9fix bug", IssueType::issue},             // no word boundary inside a word of letters
        {"REPORT A HIGH  PRIORITY BUG", IssueType::bug},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inferredIssueType(c.text), c.expected) << c.text;
}
