#include "model/QuillmereReviewMilestone.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

class ReviewMilestoneTest : public ::testing::Test
{
protected:
    std::unique_ptr<QSettings> store()
    {
        return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ReviewMilestoneTest, CountsToThreeThenIsDueOnce)
{
    auto defaults = store();
    QuillmereReviewMilestone milestone(defaults.get());
    QSignalSpy due(&milestone, &QuillmereReviewMilestone::isDueChanged);
    for (int i = 0; i < 2; ++i)
        milestone.recordActivity();
    EXPECT_FALSE(milestone.isDue());
    milestone.recordActivity();
    EXPECT_TRUE(milestone.isDue());
    milestone.recordActivity();
    EXPECT_EQ(milestone.activityCount(), 3);
    EXPECT_EQ(defaults->value(QuillmereReviewMilestone::kActivityCountKey).toInt(), 3);
    EXPECT_EQ(due.count(), 1);

    EXPECT_TRUE(milestone.takeRequest());
    EXPECT_FALSE(milestone.isDue());
    EXPECT_FALSE(milestone.takeRequest());
    QSignalSpy count(&milestone, &QuillmereReviewMilestone::activityCountChanged);
    milestone.recordActivity();
    EXPECT_EQ(count.count(), 0);
}

TEST_F(ReviewMilestoneTest, RemembersAcrossLaunches)
{
    {
        auto defaults = store();
        QuillmereReviewMilestone milestone(defaults.get());
        for (int i = 0; i < 3; ++i)
            milestone.recordActivity();
        ASSERT_TRUE(milestone.takeRequest());
    }
    auto defaults = store();
    QuillmereReviewMilestone relaunched(defaults.get());
    EXPECT_EQ(relaunched.activityCount(), 3);
    EXPECT_TRUE(relaunched.requested());
    EXPECT_FALSE(relaunched.takeRequest());
}

TEST_F(ReviewMilestoneTest, KeepsACountWrittenByOthersAndReadsJunkAsAbsent)
{
    auto defaults = store();
    defaults->setValue(QuillmereReviewMilestone::kActivityCountKey, 7);
    QuillmereReviewMilestone high(defaults.get());
    EXPECT_EQ(high.activityCount(), 7);
    EXPECT_TRUE(high.isDue());
    high.recordActivity();
    EXPECT_EQ(high.activityCount(), 7);

    defaults->setValue(QuillmereReviewMilestone::kActivityCountKey, QStringLiteral("lots"));
    EXPECT_EQ(QuillmereReviewMilestone(defaults.get()).activityCount(), 0);
}

TEST_F(ReviewMilestoneTest, WithoutAStoreCountsInMemoryOnly)
{
    QuillmereReviewMilestone milestone(nullptr);
    for (int i = 0; i < 3; ++i)
        milestone.recordActivity();
    EXPECT_TRUE(milestone.takeRequest());
    EXPECT_FALSE(milestone.takeRequest());
    EXPECT_EQ(QuillmereReviewMilestone(nullptr).activityCount(), 0);
}
