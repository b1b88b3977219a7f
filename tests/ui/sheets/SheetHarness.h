#pragma once

#include "tests/model/ModelHarness.h"
#include "ui/sheets/SheetChrome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::test {

// Delivers what is already posted without waiting for anything new: for
// checking that something did not happen.
inline void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A model over the fake service with its first snapshot applied, for sheets
// shown on their own.
class SheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
        ASSERT_TRUE(h.store().workspace());
    }

    // Waits for the sheet's write to end, then delivers what that posted.
    static void settle(const sheets::SheetView &sheet)
    {
        EXPECT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
        drain();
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
