#pragma once

#include "tests/model/ModelHarness.h"
#include "ui/sheets/SheetChrome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::test {

// A model over the fake service with its first snapshot applied, for sheets
// shown on their own.
class SheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
        ASSERT_TRUE(h.model().workspace());
    }

    // Waits for every request made so far to be answered and the sheet to
    // settle.
    static void settle(const SheetView &sheet)
    {
        EXPECT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
        waitUntil([] { return false; }, 20);
    }

    ModelHarness h;
};

inline void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isEnabled());
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace quillmere::test
