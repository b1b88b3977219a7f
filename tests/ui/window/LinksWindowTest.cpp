// Links in the real main window, by keyboard, on a desktop where nothing
// takes a web address: the app says so with the address to copy, instead of
// a button that does nothing; where a browser takes it, no word.
#include "pairwell/theme/QuillmereCommunity.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/FocusRing.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/sheets/ReviewInvitation.h"
#include "ui/theme/Links.h"

#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

using quillmere::sheets::OfferRow;
using quillmere::sheets::ReviewInvitation;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class LinksInWindow : public MainWindowFixture<>
{
protected:
    LinksInWindow() : MainWindowFixture(workspace({test::task("t1", "Write the release notes")})) {}
    void SetUp() override
    {
        theme::setLinkOpener([this](const QUrl &url) {
            asked.push_back(url);
            return browser;
        });
        ASSERT_TRUE(openWindow());
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        theme::setLinkOpener({});
    }

    QMessageBox *notice() const
    {
        for (auto *box : window->findChildren<QMessageBox *>(QStringLiteral("linkNotOpened")))
            if (box->isVisible())
                return box;
        return nullptr;
    }
    QPushButton *button(QWidget *in, const QString &text) const
    {
        for (auto *b : in->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
    static void press(QWidget *control)
    {
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
        QApplication::processEvents();
    }

    bool browser = false;
    std::vector<QUrl> asked;
};

} // namespace

TEST_F(LinksInWindow, AboutsHelpSaysWhenNoBrowserOpensItWithTheAddressToCopy)
{
    live.model->navigate(WorkspacePage::about());
    QPushButton *help = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (help = button(window.get(), QStringLiteral("Get App Help"))) != nullptr; }));
    help->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(paintsFocusRing(help));
    press(help);
    const QString address = QString::fromStdString(pairwell::QuillmereCommunity::support());
    ASSERT_EQ(asked, std::vector<QUrl>{QUrl(address)});
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }));
    QMessageBox *box = notice();
    EXPECT_EQ(box->text(), QStringLiteral("No web browser opened this link."));
    EXPECT_TRUE(box->informativeText().contains(address)) << box->informativeText().toStdString();
    keepScreenshotWithPopup(window.get(), box, QStringLiteral("link-notice.png"));
    QGuiApplication::clipboard()->clear();
    press(box->findChild<QPushButton *>(QStringLiteral("copyLinkAddress")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    EXPECT_TRUE(waitUntil([&] { return notice() == nullptr; }));

    // Where a browser takes the address, nothing is said.
    browser = true;
    press(help);
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(notice(), nullptr);
}

TEST_F(LinksInWindow, AnOfferNoBrowserOpenedGetsNoCheckmarkButTheNotice)
{
    live.model->window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::review));
    ReviewInvitation *invitation = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (invitation = window->findChild<ReviewInvitation *>()) != nullptr; }));
    press(invitation->row("feedback"));
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }));
    EXPECT_TRUE(notice()->informativeText().contains(QString::fromStdString(pairwell::QuillmereCommunity::feedback())));
    EXPECT_FALSE(invitation->row("feedback")->isOpened()) << "no checkmark for what did not open";
    notice()->accept();
    ASSERT_TRUE(waitUntil([&] { return notice() == nullptr; }));

    // Sharing by mail with no mail app: the notice names what is missing.
    press(invitation->row("share"));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = invitation->sharePicker()->menu()) && menu->isVisible(); }));
    const QList<QAction *> ways = menu->actions();
    const auto email = std::find_if(ways.begin(), ways.end(), [](QAction *a) { return a->text() == "Email Link"; });
    ASSERT_NE(email, ways.end());
    menu->setActiveAction(*email);
    keepScreenshotWithPopup(window.get(), menu, QStringLiteral("menu-share.png"));
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }));
    EXPECT_EQ(asked.back().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(notice()->text(), QStringLiteral("No mail app opened this link."));
    EXPECT_TRUE(notice()->informativeText().contains(asked.back().toString()));
    notice()->accept();
    ASSERT_TRUE(waitUntil([&] { return notice() == nullptr; }));

    browser = true;
    press(invitation->row("support"));
    EXPECT_TRUE(invitation->row("support")->isOpened());
    EXPECT_EQ(notice(), nullptr);
}
