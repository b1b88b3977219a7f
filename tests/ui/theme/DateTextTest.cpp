#include "ui/theme/core/DateText.h"

#include <gtest/gtest.h>

namespace DateText = quillmere::theme::DateText;

// Each kind of date keeps the locale's own order, words and separators.
TEST(DateText, FollowsTheLocalesOrder)
{
    const QDateTime moment(QDate(2026, 12, 14), QTime(10, 6, 6));
    const struct
    {
        const char *locale;
        const char *shortDate;
        const char *monthAndDay;
        const char *dateAndTime;
    } cases[] = {
        {"en_US", "Dec 14, 2026", "Dec 14", "Dec 14, 2026 10:06 AM"},
        {"en_GB", "14 Dec 2026", "14 Dec", "14 Dec 2026 10:06"},
        {"C", "14 Dec 2026", "14 Dec", "14 Dec 2026 10:06"},
        {"de_DE", "14. Dez. 2026", "14. Dez.", "14. Dez. 2026 10:06"},
        {"ja_JP", "2026年12月14日", "12月14日", "2026年12月14日 10:06"},
        {"es_ES", "14 de dic de 2026", "14 de dic", "14 de dic de 2026 10:06"},
        {"hu_HU", "2026. dec. 14.", "dec. 14.", "2026. dec. 14. 10:06"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(DateText::shortDate(moment.date(), locale), QString::fromUtf8(c.shortDate));
        EXPECT_EQ(DateText::monthAndDay(moment.date(), locale), QString::fromUtf8(c.monthAndDay));
        EXPECT_EQ(DateText::dateAndTime(moment, locale), QString::fromUtf8(c.dateAndTime)) << "no seconds";
    }
}

TEST(DateText, ReadsTheServicesTimesOrNothing)
{
    const auto withFraction = DateText::instant("2026-12-14T10:06:06.250Z");
    ASSERT_TRUE(withFraction);
    EXPECT_EQ(*withFraction, QDateTime(QDate(2026, 12, 14), QTime(10, 6, 6, 250), Qt::UTC));
    EXPECT_TRUE(DateText::instant("2026-12-14T10:06:06Z"));
    EXPECT_FALSE(DateText::instant("14 Dec 2026"));
    EXPECT_FALSE(DateText::instant(""));

    // A stored time shows as the desktop shows every date; one that reads as
    // no instant, as stored.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(DateText::storedTime("2026-12-14T10:06:06.250Z", german), DateText::dateAndTime(*withFraction, german));
    EXPECT_EQ(DateText::storedTime("2026-12-14T12:06:06+0200", german), DateText::dateAndTime(*withFraction, german));
    EXPECT_EQ(DateText::storedTime("yesterday", german), "yesterday");
}
