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
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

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

namespace {

// The desktop's own opener, as the app runs it: a stand-in `xdg-open` first
// on PATH that keeps the address it was given and ends with `exitCode`, as
// the real one does when it finds no browser (3) or hands the address on (0).
class DesktopOpenerInWindow : public LinksInWindow
{
protected:
    void SetUp() override
    {
        LinksInWindow::SetUp();
        theme::setLinkOpener({});
        ASSERT_TRUE(bin.isValid());
        path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    }
    void TearDown() override
    {
        qputenv("PATH", path);
        LinksInWindow::TearDown();
    }
    void installOpener(int exitCode)
    {
        QFile::remove(askedFile());
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n")
                         .arg(askedFile())
                         .arg(exitCode)
                         .toLocal8Bit());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString askedFile() const { return bin.filePath(QStringLiteral("asked")); }
    // The opener was given `address` and has ended, and what its end calls for has happened.
    bool openerEnded(const QString &address) const
    {
        QFile asked(askedFile());
        if (!asked.open(QIODevice::ReadOnly)
            || QString::fromUtf8(asked.readAll()).trimmed() != QUrl(address).toString(QUrl::FullyEncoded))
            return false;
        QApplication::processEvents();
        return qApp->findChildren<QProcess *>(QStringLiteral("linkOpener")).isEmpty();
    }

    QTemporaryDir bin;
    QByteArray path;
};

} // namespace

TEST_F(DesktopOpenerInWindow, AnOpenerThatFindsNoBrowserBringsTheNoticeAndOneThatOpensItNone)
{
    live.model->navigate(WorkspacePage::about());
    QPushButton *help = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (help = button(window.get(), QStringLiteral("Get App Help"))) != nullptr; }));
    const QString address = QString::fromStdString(pairwell::QuillmereCommunity::support());
    const struct
    {
        int exitCode;
        bool notice;
    } cases[] = {{3, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exitCode);
        installOpener(c.exitCode);
        press(help);
        ASSERT_TRUE(waitUntil([&] { return openerEnded(address); }));
        if (!c.notice) {
            EXPECT_EQ(notice(), nullptr);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }));
        EXPECT_EQ(notice()->text(), QStringLiteral("No web browser opened this link."));
        EXPECT_TRUE(notice()->informativeText().contains(address));
        notice()->accept();
        ASSERT_TRUE(waitUntil([&] { return notice() == nullptr; }));
    }

    // The invitation's checkmark waits for the opener's answer.
    live.model->window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::review));
    ReviewInvitation *invitation = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (invitation = window->findChild<ReviewInvitation *>()) != nullptr; }));
    const QString feedback = QString::fromStdString(pairwell::QuillmereCommunity::feedback());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exitCode);
        installOpener(c.exitCode);
        press(invitation->row("feedback"));
        ASSERT_TRUE(waitUntil([&] { return openerEnded(feedback); }));
        EXPECT_EQ(invitation->row("feedback")->isOpened(), !c.notice);
        EXPECT_EQ(notice() != nullptr, c.notice);
        if (notice())
            notice()->accept();
    }
}
