#include "ui/theme/core/GleamSchedule.h"

#include <gtest/gtest.h>

using quillmere::theme::GleamBand;
using quillmere::theme::GleamSchedule;
using quillmere::theme::secondsSinceReferenceDate;

TEST(GleamSchedule, FramesDuringTheSweepThenOnePerCycle)
{
    const GleamSchedule schedule;
    // From inside the sweep window: the start itself, then every frame.
    auto entries = schedule.entries(3000.5, false);
    EXPECT_DOUBLE_EQ(entries.next(), 3000.5);
    EXPECT_DOUBLE_EQ(entries.next(), 3000.5 + 1.0 / 30);
    // Frames continue through the sweep (plus one frame), then jump to the
    // next cycle start.
    double last = 3000.5 + 1.0 / 30;
    double t = entries.next();
    while (t - last < 0.5) {
        last = t;
        t = entries.next();
    }
    EXPECT_LT(last, 3000.0 + 1.3 + 1.0 / 30);
    EXPECT_GT(last, 3000.0 + 1.3 - 1.0 / 30);
    EXPECT_DOUBLE_EQ(t, 3003.0);
    EXPECT_DOUBLE_EQ(entries.next(), 3003.0 + 1.0 / 30);

    auto late = schedule.entries(3002.0, false);
    EXPECT_DOUBLE_EQ(late.next(), 3003.0);
    auto low = schedule.entries(3000.5, true);
    EXPECT_DOUBLE_EQ(low.next(), 3003.0);
    EXPECT_DOUBLE_EQ(low.next(), 3006.0);
}

TEST(GleamSchedule, ProgressComesFromAbsoluteTime)
{
    const GleamSchedule schedule;
    EXPECT_DOUBLE_EQ(schedule.progress(3000.0), 0.0);
    EXPECT_NEAR(schedule.progress(3000.65), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(schedule.progress(3002.0), 1.0);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(978'307'200'000), 0.0);
}

TEST(GleamBand, DrawsOnlyMidSweepWithAClampedBand)
{
    EXPECT_FALSE(GleamBand::at(100, 16, 0).draws);
    EXPECT_FALSE(GleamBand::at(100, 16, 1).draws);
    EXPECT_FALSE(GleamBand::at(0, 16, 0.5).draws);

    EXPECT_DOUBLE_EQ(GleamBand::at(60, 16, 0.5).halfLength, 18);  // narrower than 72
    EXPECT_DOUBLE_EQ(GleamBand::at(200, 16, 0.5).halfLength, 50); // half of half the width
    EXPECT_DOUBLE_EQ(GleamBand::at(400, 16, 0.5).halfLength, 60); // wider than 240

    // Half-way the band is centred on the text; it leans 18° down.
    const GleamBand mid = GleamBand::at(200, 16, 0.5);
    EXPECT_NEAR(mid.centre, 100, 1e-9);
    EXPECT_NEAR(mid.endY - mid.startY, 2 * 50 * 0.3090169943749474, 1e-9);
    EXPECT_LT(GleamBand::at(200, 16, 0.01).centre, 0); // starts beyond the left edge
}
