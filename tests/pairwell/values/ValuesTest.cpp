#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/text/HexDigit.h"
#include "pairwell/text/Unicode.h"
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

// U+FFFD written out is text like any other; a byte that starts no
// well-formed sequence makes the whole text unreadable, and trimming never
// takes one off an edge, even the lone half of a no-break space.
TEST(SharedText, ReadsOnlyWellFormedUtf8AndTrimsNoBrokenByte)
{
    EXPECT_EQ(unicode::decodeUtf8("a\xEF\xBF\xBD"), std::u32string(U"a\uFFFD"));
    EXPECT_EQ(unicode::decodeUtf8(""), std::u32string());
    // A stray continuation, an overlong form, a cut sequence, a surrogate,
    // past U+10FFFF, a five-byte lead.
    for (const char *broken :
         {"\x80", "\xC0\x80", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80"})
        EXPECT_EQ(unicode::decodeUtf8(std::string("ok") + broken), std::nullopt) << broken;

    EXPECT_EQ(unicode::trimmed("\xE3\x80\x80\t an idea\xE2\x80\xA8\r\n"), "an idea");
    EXPECT_EQ(unicode::trimmed("\xC2 a \xA0"), "\xC2 a \xA0");
    EXPECT_EQ(unicode::trimWhitespace("\n a \t"), "\n a");
}

TEST(SharedText, HexReadsBackWhatItWrites)
{
    const std::vector<std::uint8_t> bytes{0x00, 0x9F, 0xA0, 0xFF};
    EXPECT_EQ(pairwell::lowerHex(bytes), "009fa0ff");
    EXPECT_EQ(pairwell::upperHex(bytes, ":"), "00:9F:A0:FF");
    EXPECT_EQ(pairwell::fromHex("009fa0ff"), bytes);
    EXPECT_EQ(pairwell::fromHex("009FA0ff"), bytes);
    EXPECT_EQ(pairwell::fromHex("009fa0ff", true), bytes);
    EXPECT_EQ(pairwell::fromHex(""), std::vector<std::uint8_t>());
    for (const char *refused : {"0", "0g", "00 ", "-1", "0x00"})
        EXPECT_EQ(pairwell::fromHex(refused), std::nullopt) << refused;
    EXPECT_EQ(pairwell::fromHex("009FA0ff", true), std::nullopt) << "one stored text per value";
}
