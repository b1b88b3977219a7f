// Windows of their own in the theme: menus, the dropdown's list and Qt's
// own file dialog, as a desktop without a compositor or a portal shows them.
#include "tests/support/AppStyle.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace quillmere::theme;

namespace {

class Popups : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { quillmere::test::useAppStyle(); }
};

// Rounded by a mask, not by see-through corners that a desktop without a
// compositor draws black: the corner is outside, the middle of each edge in.
void expectRoundedByMask(const QWidget *popup)
{
    EXPECT_FALSE(popup->testAttribute(Qt::WA_TranslucentBackground));
    const QRegion mask = popup->mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(popup->width() - 1, popup->height() - 1)));
    EXPECT_TRUE(mask.contains(QPoint(popup->width() / 2, 1)));
    EXPECT_TRUE(mask.contains(QPoint(1, popup->height() / 2)));
}

} // namespace

TEST_F(Popups, AMenuIsARoundedPanelWhoseHoveredItemTakesTheThemesShade)
{
    const Palette graphite{.theme = pairwell::QuillmereTheme::graphite};
    QWidget owner;
    applyPalette(&owner, graphite);
    QMenu menu(&owner);
    applyPalette(&menu, graphite);
    menu.addAction(QStringLiteral("Open task"));
    QAction *trash = menu.addAction(QStringLiteral("Move to Trash"));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    expectRoundedByMask(&menu);

    menu.setActiveAction(trash);
    const QImage image = menu.grab().toImage();
    const QRect item = menu.actionGeometry(trash);
    // Inside the item, past its rounded end: the hover shade, not the accent.
    EXPECT_EQ(image.pixelColor(item.left() + 10, item.top() + 2).rgb(), graphite.hoverShade().rgb());
    const QRect other = menu.actionGeometry(menu.actions().front());
    EXPECT_EQ(image.pixelColor(other.left() + 10, other.top() + 2).rgb(), graphite.panelShade().rgb());
    menu.close();
}

TEST_F(Popups, TheDropdownsListIsRoundedByAMask)
{
    QWidget window;
    auto *dropdown = new BoardDropdown<int>(
        QStringLiteral("Project"), QStringLiteral("folder"), {1, 2, 3}, 1,
        [](const int &n) { return QString::number(n); }, &window);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    dropdown->setFocus();
    QTest::keyClick(dropdown, Qt::Key_Space);
    ASSERT_TRUE(dropdown->popup());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dropdown->popup()));
    expectRoundedByMask(dropdown->popup());
    dropdown->popup()->close();
}

// Offscreen has no platform dialog: Qt's own shows, and its detail columns
// fit without scrolling sideways.
TEST_F(Popups, QtsOwnFileDialogOpensWideEnoughForItsColumns)
{
    QWidget sheet;
    sheet.resize(420, 300);
    QFileDialog *dialog = fileDialog(&sheet, QStringLiteral("Export Backup"), QStringLiteral("test"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_GT(dialog->width(), sheet.width()) << "not the size of the sheet that asked";
    auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(details);
    QApplication::processEvents();
    EXPECT_LE(details->header()->length(), details->viewport()->width()) << "no column is cut";
    dialog->close();
    delete dialog;
}
