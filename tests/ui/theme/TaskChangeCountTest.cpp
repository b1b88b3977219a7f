#include "ui/theme/core/TaskChangeCount.h"

#include <gtest/gtest.h>

using quillmere::theme::TaskChangeCount;

using quillmere::theme::TaskChangeCount;

TEST(TaskChangeCount, TextsAndTheSummarysLabel)
{
    const TaskChangeCount one = TaskChangeCount::of({.files = 1, .added = 12, .deleted = 4});
    EXPECT_EQ(one, (TaskChangeCount{.files = QStringLiteral("1 file ·"),
                                    .added = QStringLiteral("+12"),
                                    .deleted = QStringLiteral("\u22124"),
                                    .accessibleName = QStringLiteral("1 file · +12 \u22124")}));
    const TaskChangeCount none = TaskChangeCount::of({.files = 0, .added = 0, .deleted = 0});
    EXPECT_EQ(none.files, QStringLiteral("0 files ·"));
    EXPECT_EQ(none.accessibleName, QStringLiteral("0 files · +0 \u22120"));
}
