#include "tests/support/Wait.h"
#include "tests/ui/task/preview/PreviewPageServer.h"
#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/preview/TaskPreviewView.h"
#include "ui/theme/Links.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace quillmere::task {
namespace {

using test::PreviewPageServer;
using test::waitUntil;

// Records what would have been handed to another program.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

QByteArray titled(const QByteArray &title, const QByteArray &more = {})
{
    return "<html><head><title>" + title + "</title></head><body>" + more + "</body></html>";
}

// Types into the address field and presses Return, as the user does.
void submit(TaskPreviewView &preview, const QString &text)
{
    auto *field = preview.findChild<QLineEdit *>(QStringLiteral("previewAddress"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

bool loads(TaskPreviewView &preview, const std::function<void()> &start, const QString &title)
{
    QSignalSpy finished(preview.browser()->page(), &QWebEnginePage::loadFinished);
    start();
    return waitUntil([&] { return !finished.isEmpty() && preview.browser()->page()->title() == title; }, 30000)
           && finished.last().value(0).toBool();
}

std::unique_ptr<TaskPreviewView> shownPreview(TaskPreviewView::ReportedAddress reported)
{
    auto preview = std::make_unique<TaskPreviewView>(QStringLiteral("task-1"), std::move(reported));
    preview->resize(640, 480);
    preview->show();
    return preview;
}

TEST(TaskPreviewWebEngine, LoadsTheRunsPageAndKeepsItsCookiesToItself)
{
    PreviewPageServer server;
    server.setPage("/set", {.headers = "Set-Cookie: seen=1; Path=/\r\n", .body = titled("set")});
    server.setPage("/cookie", {.headers = {}, .body = titled("cookie")});

    {
        const std::optional<QString> reported = server.url("/set");
        auto preview = std::make_unique<TaskPreviewView>(QStringLiteral("task-1"), [&] { return reported; });
        preview->resize(640, 480);
        ASSERT_TRUE(loads(
            *preview, [&] { preview->show(); }, "set"))
            << "a run's address opens when the preview comes on screen";
        ASSERT_TRUE(loads(
            *preview, [&] { submit(*preview, QStringLiteral("127.0.0.1:%1/cookie").arg(server.port())); }, "cookie"));
        EXPECT_EQ(preview->address(), server.url("/cookie")) << "the field shows the normalised address";
        EXPECT_EQ(server.requests().back().cookie, "seen=1") << "within one preview, cookies hold";
    }

    auto next = shownPreview([] { return std::nullopt; });
    ASSERT_TRUE(loads(
        *next, [&] { submit(*next, server.url("/cookie")); }, "cookie"));
    EXPECT_EQ(server.requests().back().cookie, "") << "a new preview starts without the last one's cookies";
}

TEST(TaskPreviewWebEngine, APageCannotReachBeyondThePreview)
{
    UrlRecorder system;
    QDesktopServices::setUrlHandler(QStringLiteral("quillmere-probe"), &system, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("quillmere-probe")); });
    PreviewPageServer server;
    // Each link is clicked with the mouse, as the user would: a page's own
    // navigation to an unknown scheme is refused by the engine anyway. The
    // engine drops input that arrives before a page's first frame, so the
    // page names itself only two animation frames after it starts: its
    // first frame has been painted by then.
    const QByteArray script = "<script>function centre(id) { const r = document.getElementById(id)"
                              ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; }"
                              "requestAnimationFrame(() => requestAnimationFrame(() => document.title = 'page'))"
                              "</script>";
    server.setPage("/page", {.headers = {},
                             .body = titled("loading", "<a id=\"web\" href=\"/followed\">web</a>"
                                                       "<a id=\"other\" href=\"quillmere-probe://x\">x</a>"
                                                           + script)});
    server.setPage("/followed", {.headers = {}, .body = titled("followed")});
    server.setPage("/dialogs",
                   {.headers = {},
                    .body = titled("dialogs", "<script>window.open('/popup'); document.title = [confirm('c'), "
                                              "prompt('p'), alert('a')].map(String).join(',')</script>")});

    auto preview = shownPreview([] { return std::nullopt; });
    QWebEnginePage *page = preview->browser()->page();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
    ASSERT_TRUE(loads(
        *preview, [&] { submit(*preview, server.url("/page")); }, "page"));
    const auto follow = [&](const QString &id) {
        std::optional<QPoint> at;
        page->runJavaScript(QStringLiteral("centre('%1')").arg(id), [&](const QVariant &xy) {
            at = QPoint(xy.toList().value(0).toInt(), xy.toList().value(1).toInt());
        });
        ASSERT_TRUE(waitUntil([&] { return at.has_value(); }));
        QTest::mouseClick(preview->browser()->view()->focusProxy(), Qt::LeftButton, {}, *at);
    };
    // The same click follows a web link: the test can tell a link followed.
    ASSERT_TRUE(loads(
        *preview, [&] { follow(QStringLiteral("web")); }, "followed"));

    ASSERT_TRUE(loads(
        *preview, [&] { submit(*preview, server.url("/page")); }, "page"));
    // Clicks are handled in turn: once the web link after it has been
    // followed, the click on the unknown scheme has been dealt with (its
    // refused load may finish after the followed one).
    follow(QStringLiteral("other"));
    follow(QStringLiteral("web"));
    ASSERT_TRUE(waitUntil([&] { return page->title() == "followed"; }, 30000));
    EXPECT_TRUE(system.opened.isEmpty()) << "an unknown scheme is never handed to the system";

    ASSERT_TRUE(loads(
        *preview, [&] { submit(*preview, server.url("/dialogs")); }, "false,null,undefined"))
        << "title: " << page->title().toStdString();
    EXPECT_FALSE(server.saw("/popup")) << "no pop-up window";
}

TEST(TaskPreviewWebEngine, TheToolbarAndTheRunsAddressFollowWhatWasAccepted)
{
    UrlRecorder browser;
    theme::setLinkOpener([&](const QUrl &url) {
        browser.open(url);
        return true;
    });
    const auto unset = qScopeGuard([] { theme::setLinkOpener({}); });
    PreviewPageServer server;
    server.setPage("/one", {.headers = {}, .body = titled("one")});
    server.setPage("/two", {.headers = {}, .body = titled("two")});
    server.setPage("/typed", {.headers = {}, .body = titled("typed")});
    std::optional<QString> reported;
    auto preview = shownPreview([&] { return reported; });
    const auto enabled = [&] { // of Back, Reload and Open in browser
        int count = 0;
        for (const char *name : {"previewBack", "previewReload", "previewOpenInBrowser"})
            count += preview->findChild<QWidget *>(QString::fromLatin1(name))->isEnabled() ? 1 : 0;
        return count;
    };
    EXPECT_EQ(enabled(), 0);
    EXPECT_NE(preview->findChild<QWidget *>(QStringLiteral("previewNotice")), nullptr);

    submit(*preview, QStringLiteral("ftp://x"));
    EXPECT_TRUE(preview->invalid());
    EXPECT_EQ(enabled(), 0) << "a refused address opens nothing";
    submit(*preview, QStringLiteral("   "));
    EXPECT_FALSE(preview->invalid()) << "a blank submission clears the outline";

    reported = server.url("/one");
    ASSERT_TRUE(loads(
        *preview, [&] { preview->reportedChanged(); }, "one"));
    EXPECT_EQ(enabled(), 3);
    ASSERT_TRUE(loads(
        *preview, [&] { submit(*preview, server.url("/typed")); }, "typed"));
    preview->reportedChanged();
    EXPECT_EQ(preview->loaded(), QUrl(server.url("/typed"))) << "the same report again changes nothing";
    reported = server.url("/two");
    ASSERT_TRUE(loads(
        *preview, [&] { preview->reportedChanged(); }, "two"))
        << "a new report replaces the typed page";
    reported.reset();
    preview->reportedChanged();
    EXPECT_EQ(preview->address(), server.url("/two")) << "the page stays when the run stops reporting";

    QTest::mouseClick(preview->findChild<QWidget *>(QStringLiteral("previewOpenInBrowser")), Qt::LeftButton);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(server.url("/two"))});
}

TEST(TaskPreviewWebEngine, ALoadThatNeverEndsIsStopped)
{
    PreviewPageServer server; // "/silent" is never answered
    auto preview = shownPreview([] { return std::nullopt; });
    preview->browser()->setLoadLimit(std::chrono::milliseconds(300));
    QSignalSpy finished(preview->browser()->page(), &QWebEnginePage::loadFinished);
    submit(*preview, server.url("/silent"));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 10000));
    EXPECT_FALSE(finished.last().value(0).toBool());
    EXPECT_EQ(preview->loaded(), QUrl(server.url("/silent"))) << "the preview keeps its address";
}

// The page's process killed under it (as a crash or the out-of-memory killer
// would): the pane says so instead of a blank or frozen page, and Reload
// brings the page back.
TEST(TaskPreviewWebEngine, APageWhoseProcessIsKilledShowsTheNoticeAndReloadBringsItBack)
{
    PreviewPageServer server;
    server.setPage("/page", {.headers = {}, .body = titled("page")});
    auto preview = shownPreview([] { return std::nullopt; });
    QWebEnginePage *page = preview->browser()->page();
    ASSERT_TRUE(loads(
        *preview, [&] { submit(*preview, server.url("/page")); }, "page"));
    const qint64 pid = page->renderProcessPid();
    ASSERT_GT(pid, 0);
    QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000));
    const auto *notice = preview->findChild<TaskPaneEmptyState *>(QStringLiteral("previewStoppedNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->title(), QStringLiteral("The preview stopped"));
    EXPECT_FALSE(preview->browser()->view()->isVisible());

    auto *reload = preview->findChild<QWidget *>(QStringLiteral("previewReload"));
    ASSERT_TRUE(reload->isEnabled());
    ASSERT_TRUE(loads(
        *preview, [&] { QTest::mouseClick(reload, Qt::LeftButton); }, "page"));
    EXPECT_TRUE(preview->browser()->view()->isVisible());
    EXPECT_FALSE(notice->isVisible());
}

// The engine's set-up dump is kept off the console without dropping the
// logging rules anyone else set.
TEST(TaskPreviewWebEngine, QuietingTheEnginesSetUpKeepsOtherLoggingRules)
{
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.probe.debug=false"));
    const auto unset = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    auto preview = shownPreview([] { return std::nullopt; });
    ASSERT_NE(preview->browser(), nullptr);
    const QLoggingCategory probe("quillmere.probe");
    const QLoggingCategory engine("qt.webenginecontext");
    EXPECT_FALSE(probe.isDebugEnabled()) << "the rule set before stays";
    EXPECT_FALSE(engine.isInfoEnabled());

    // The user's rules bring the set-up back only when they reach its
    // category; the one that turns on all of the app does not.
    const QByteArray before = qgetenv("QT_LOGGING_RULES");
    const auto restore = qScopeGuard([&] { qputenv("QT_LOGGING_RULES", before); });
    const struct
    {
        const char *rules;
        bool shown;
    } cases[] = {
        {"quillmere.*=true", false},
        {"quillmere.*=true;quillmere.workspace-service.*=false", false},
        {"qt.webenginecontext.info=true", true},
        {"qt.*=true", true},
        {"*.info=true", true},
        {"*context=true", true},
    };
    for (const auto &c : cases) {
        qputenv("QT_LOGGING_RULES", c.rules);
        const QLoggingCategory again("qt.webenginecontext");
        EXPECT_EQ(again.isInfoEnabled(), c.shown) << c.rules;
    }
}

} // namespace
} // namespace quillmere::task

#include "TaskPreviewWebEngineTest.moc"
