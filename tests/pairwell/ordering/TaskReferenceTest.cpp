#include "pairwell/ordering/TaskReference.h"

#include <gtest/gtest.h>

using pairwell::TaskReference::normalized;

TEST(TaskReference, FindsAndNormalisesTheFirstKey)
{
    const struct
    {
        const char *text;
        const char *key;
    } cases[] = {
        {"abc-7", "ABC-007"},
        {"aBc-9", "ABC-009"},
        {"see XYZ\u20130042.", "XYZ-042"}, // en dash, full stop after it
        {"ABC\u20100001", "ABC-001"},      // hyphen
        {"ABC\u2011123", "ABC-123"},       // non-breaking hyphen
        {"(ABC\u201445)", "ABC-045"},      // em dash
        {"ABC-0000", "ABC-000"},
        {"ABC-12345", "ABC-12345"},
        {"ABC-1234567890123456", "ABC-1234567890123456"},
        {"first qmr-1, then qmr-2", "QMR-001"},
        {"xABC-12 and def-3", "DEF-003"}, // the first candidate is preceded by a letter
        {"\u017Fbc-5", "SBC-005"},        // long s matches [a-z] case-insensitively
        {"\u00E9t\u00E9 abc-1 \u00E9", "ABC-001"},
        {"\u00E9abc-1", nullptr}, // a non-ASCII letter before it
        {"abc-1\u0663", nullptr}, // an Arabic-Indic digit after it
        {"xABC-12", nullptr},
        {"ABC-12x", nullptr},
        {"ABC-12-3", nullptr},
        {"-ABC-12", nullptr},
        {"\u2013ABC-12", nullptr},
        {"AB-12", nullptr},
        {"ABCD-12", nullptr},
        {"ABC-12345678901234567", nullptr}, // 17 digits
        {"ABC--12", nullptr},
        {"ABC-", nullptr},
        {"", nullptr},
        {"ABC-\xFF"
         "12",
         nullptr}, // ill-formed UTF-8 is no digit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalized(c.text), c.key ? std::optional<std::string>(c.key) : std::nullopt);
    }
}
