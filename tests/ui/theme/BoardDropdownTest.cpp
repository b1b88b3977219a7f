#include "ui/theme/BoardDropdown.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::theme::BoardDropdown;
using quillmere::theme::BoardDropdownBase;

namespace {

struct Fixture
{
    Fixture(std::vector<int> choices, int selection)
        : dropdown(QStringLiteral("Priority"), QStringLiteral("flag"), std::move(choices), selection,
                   [](const int &v) { return QStringLiteral("Choice %1").arg(v); })
    {
        dropdown.resize(240, 50);
        dropdown.show();
    }

    QWidget *open()
    {
        QTest::mouseClick(&dropdown, Qt::LeftButton);
        return dropdown.popup();
    }

    BoardDropdown<int> dropdown;
};

std::vector<int> range(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST(BoardDropdown, KeyboardPicksAndClosesTheList)
{
    Fixture f(range(12), 4);
    QSignalSpy changed(&f.dropdown, &BoardDropdownBase::selectionChanged);
    QWidget *popup = f.open();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(f.dropdown.isOpen());
    EXPECT_EQ(popup->height(), 310);
    EXPECT_EQ(f.dropdown.state().highlighted(), 4);

    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(f.dropdown.selection(), 5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(f.dropdown.isOpen());
    EXPECT_TRUE(f.dropdown.rows()[5].selected);
    EXPECT_EQ(f.dropdown.accessibleDescription(), QStringLiteral("Choice 5"));

    // Escape closes without writing; setting the same value again is silent.
    QSignalSpy chosen(&f.dropdown, &BoardDropdownBase::chosen);
    popup = f.open();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(f.dropdown.isOpen());
    f.dropdown.setSelection(5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(chosen.count(), 0);

    // Picking the selected row again is still a pick.
    popup = f.open();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(chosen.count(), 1);
}

TEST(BoardDropdown, EightRowsFitWithoutScrollingNineScroll)
{
    for (const int n : {8, 9}) {
        Fixture f(range(n), 0);
        QWidget *popup = f.open();
        ASSERT_NE(popup, nullptr);
        QApplication::processEvents();
        auto *scroll = popup->findChild<QScrollArea *>();
        EXPECT_EQ(popup->height(), n == 8 ? 307 : 310);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), n == 9) << n;
        popup->close();
    }
}

TEST(BoardDropdown, ForeignSelectionAndEmptyChoices)
{
    Fixture foreign(range(3), 42);
    EXPECT_EQ(foreign.dropdown.accessibleDescription(), QStringLiteral("Choice 42"));
    QWidget *popup = foreign.open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->height(), 122);
    EXPECT_EQ(foreign.dropdown.state().highlighted(), std::nullopt);
    QTest::keyClick(popup, Qt::Key_Return); // nothing highlighted: ignored, stays open
    EXPECT_TRUE(foreign.dropdown.isOpen());
    EXPECT_EQ(foreign.dropdown.selection(), 42);

    Fixture empty({}, 0);
    EXPECT_EQ(empty.open(), nullptr);
    EXPECT_FALSE(empty.dropdown.isOpen());
}

TEST(BoardDropdown, ClickingARowWritesItsChoice)
{
    Fixture f({7, 8, 7}, 8);
    QWidget *popup = f.open();
    ASSERT_NE(popup, nullptr);
    QWidget *rows = popup->findChild<QScrollArea *>()->widget();
    ASSERT_NE(rows, nullptr);
    // Row 2 (the second 7): inset 7, rows of 34 with spacing 3.
    QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(40, 7 + 2 * 37 + 10));
    EXPECT_EQ(f.dropdown.selection(), 7);
    EXPECT_FALSE(f.dropdown.isOpen());
    EXPECT_TRUE(f.dropdown.rows()[0].selected);
    EXPECT_TRUE(f.dropdown.rows()[2].selected);
}

TEST(BoardDropdown, TheListOpensFlushBelowItsTriggerAndStaysOnScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize list(236, 150);
    const struct
    {
        const char *where;
        QRect trigger;
        QPoint expected;
    } cases[] = {
        {"room below", QRect(100, 200, 175, 34), QPoint(100, 238)},
        {"at the right edge", QRect(1150, 200, 120, 34), QPoint(1280 - 236, 238)},
        {"at the bottom", QRect(100, 700, 175, 34), QPoint(100, 700 - 4 - 150)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(BoardDropdownBase::popupPosition(c.trigger, list, screen), c.expected);
    }

    // The open list itself, under a trigger narrower than the list.
    Fixture f(range(3), 1);
    f.dropdown.resize(175, 50);
    QWidget *popup = f.open();
    ASSERT_NE(popup, nullptr);
    const QPoint trigger = f.dropdown.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popup->geometry().left(), trigger.x());
    EXPECT_EQ(popup->geometry().top(), trigger.y() + f.dropdown.height() + BoardDropdownBase::kPopupGap);
}
