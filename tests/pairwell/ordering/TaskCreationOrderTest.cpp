#include "pairwell/ordering/TaskCreationOrder.h"

#include <gtest/gtest.h>

using namespace pairwell::TaskCreationOrder;
using namespace std::chrono;

namespace {

Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    return Instant(sys_days(year(y) / mo / d)) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
}

} // namespace

TEST(TaskCreationOrderDate, ReadsOnlyZonedDateTimes)
{
    const struct
    {
        const char *text;
        std::optional<Instant> instant;
    } cases[] = {
        {"2025-03-01T09:30:00.123Z", utc(2025, 3, 1, 9, 30, 0, 123)},
        {"2025-03-01T09:30:00Z", utc(2025, 3, 1, 9, 30, 0)},
        {"2025-03-01T09:30:00.1Z", utc(2025, 3, 1, 9, 30, 0, 100)},
        {"2025-03-01T09:30:00.123456789Z", utc(2025, 3, 1, 9, 30, 0, 123)},
        {"2025-03-01T10:30:00+0100", utc(2025, 3, 1, 9, 30, 0)},
        {"2025-03-01T04:00:00.5-05:30", utc(2025, 3, 1, 9, 30, 0, 500)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
        {"0001-01-01T00:00:00Z", kDistantPast},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
        {"2025-03-01", std::nullopt},
        {"2025-03-01 09:30:00Z", std::nullopt},
        {"2025-03-01T09:30:00", std::nullopt},
        {"2025-03-01T09:30:00.Z", std::nullopt},
        {"2025-03-01T09:30:00.123", std::nullopt},
        {"2025-03-01T09:30Z", std::nullopt},
        {"2025-03-01T09:30:00z", std::nullopt},
        {"2025-03-01T09:30:00Z ", std::nullopt},
        {"2025-03-01T09:30:00+01", std::nullopt},
        {"2025-03-01T09:30:00+01:0", std::nullopt},
        {"2025-02-29T09:30:00Z", std::nullopt},
        {"2025-13-01T09:30:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T09:60:00Z", std::nullopt},
        {"+2025-03-01T09:30:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(date(c.text), c.instant) << c.text;
}

TEST(TaskCreationOrderPrecedes, UrgentFirstThenNewest)
{
    const Instant early = utc(2025, 1, 1, 0, 0, 0), late = utc(2025, 6, 1, 0, 0, 0);
    const struct
    {
        bool urgent;
        std::optional<Instant> created;
        bool otherUrgent;
        std::optional<Instant> otherCreated;
        std::optional<bool> expected;
    } cases[] = {
        {true, std::nullopt, false, late, true},
        {false, late, true, std::nullopt, false},
        {false, std::nullopt, false, std::nullopt, std::nullopt},
        {false, early, false, std::nullopt, true},
        {false, std::nullopt, false, early, false},
        {true, early, true, early, std::nullopt},
        {false, late, false, early, true},
        {true, early, true, late, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(precedes(c.urgent, c.created, c.otherUrgent, c.otherCreated), c.expected) << "case " << i;
    }
}
