// Control labels over the real accessibility bus: a private D-Bus session
// (which starts the AT-SPI bus on demand), Xvfb with openbox, and a small Qt
// window in its own process with a button, a check box and a text field.
#include "platform/accessibility/WindowControls.h"
#include "platform/windows/WindowCapture.h"
#include "tests/platform/windows/X11Display.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using quillmere::platform::AccessibleWindow;
using quillmere::platform::AtspiWindowControlReader;
using quillmere::platform::WindowCapture;
using quillmere::platform::XcbWindowCapture;
using quillmere::testing::waitUntil;

namespace {

const QString kTitle = QStringLiteral("Quillmere controls — Übersicht");

class AccessibilityBus : public quillmere::testing::X11Display
{
protected:
    void SetUp() override
    {
        for (const char *program : {"dbus-daemon", "Xvfb", "openbox"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is installed by the set-up (dbus, xvfb, openbox)";
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
            GTEST_SKIP() << "at-spi-bus-launcher is installed by the set-up (at-spi2-core)";
        quillmere::testing::X11Display::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A session bus of this test's own, as dbus-run-session makes one:
        // the accessibility bus it starts goes with it.
        session.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(session.waitForStarted());
        ASSERT_TRUE(waitUntil([&] {
            session.waitForReadyRead(50);
            return session.canReadLine();
        }));
        const QByteArray address = session.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void TearDown() override
    {
        stop(window);
        stop(session);
        quillmere::testing::X11Display::TearDown();
    }

    static void setEnabled(bool on)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(on));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::Block, 10000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    void startWindow()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        window.start(QStringLiteral(QUILLMERE_ACCESSIBLE_TEST_WINDOW), {kTitle});
        ASSERT_TRUE(window.waitForStarted());
    }

    QProcess session, window;
};

} // namespace

TEST_F(AccessibilityBus, ReadsTheLabelsOfAnotherApplicationsWindow)
{
    AtspiWindowControlReader reader(QStringLiteral(QUILLMERE_WINDOW_CONTROLS_HELPER));
    setEnabled(false);
    EXPECT_FALSE(quillmere::test::await(reader.enabled())) << "assistive technologies switched off";
    setEnabled(true);
    EXPECT_TRUE(quillmere::test::await(reader.enabled()));

    startWindow();
    // The window as the window list describes it: what a capture's source holds.
    XcbWindowCapture windows(display.c_str());
    QStringList seen;
    const auto listed = [&]() -> std::optional<AccessibleWindow> {
        seen.clear();
        std::optional<AccessibleWindow> found;
        for (const auto &w : windows.windows(0)) {
            seen << QStringLiteral("%1 (%2)").arg(w.title).arg(w.pid);
            if (w.title == kTitle && w.pid == window.processId())
                found = AccessibleWindow{.process = w.pid, .title = w.title, .frame = QRectF(w.frame)};
        }
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return listed().has_value(); }))
        << "openbox lists the test window; listed: " << seen.join(QStringLiteral(", ")).toStdString();

    // The window registers on the accessibility bus a moment after it shows.
    // Openbox may list it before it has placed it (at 0,0, then moved), and
    // a capture's source is the window as listed when it is picked: each try
    // reads the window where the list has it then.
    AccessibleWindow source;
    QString labels;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto now = listed();
            if (!now)
                return false;
            source = *now;
            labels = quillmere::test::await(reader.read(source));
            return !labels.isEmpty();
        },
        20000));
    EXPECT_EQ(labels, QStringLiteral("Button — Save\nCheckbox — Remember me")) << "the text field is never read";

    AccessibleWindow moved = source;
    moved.frame.translate(3, 0);
    EXPECT_EQ(quillmere::test::await(reader.read(moved)), QString()) << "a window 3 pixels off is another window";
    AccessibleWindow other = source;
    other.process = 0x7ffffff0;
    EXPECT_EQ(quillmere::test::await(reader.read(other)), QString()) << "no application has that process";
}

TEST(AtspiWindowControlReader, OnlyAHelperThatEndsWellInTimeIsBelieved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto helper = [&](const QString &name, const QByteArray &script) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    };
    // Only the hanging helper meets its time limit; the others end by
    // themselves, however long a loaded machine takes to start them.
    constexpr std::chrono::milliseconds kInTime{60'000}, kShort{300};
    const struct
    {
        QString helper;
        std::chrono::milliseconds limit;
        QString read;
    } cases[] = {
        // The title arrives on standard input, the frame in the arguments.
        {helper("echoes", "printf 'Button — %s %s' \"$(cat)\" \"$4\""), kInTime, QStringLiteral("Button — Ünïcode 30")},
        {helper("slow", "sleep 0.1; echo 'Button — Save'"), kInTime, QStringLiteral("Button — Save\n")},
        {helper("fails", "echo 'Button — Save'; exit 3"), kInTime, QString()},
        {helper("hangs", "echo 'Button — Save'; exec sleep 600"), kShort, QString()},
        {dir.filePath("missing"), kInTime, QString()},
    };
    for (const auto &c : cases) {
        AtspiWindowControlReader reader(c.helper, c.limit);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(quillmere::test::await(
                      reader.read({.process = 1, .title = QStringLiteral("Ünïcode"), .frame = QRectF(10, 20, 30, 40)})),
                  c.read)
            << c.helper.toStdString();
        if (c.limit == kShort) {
            // Far above its limit, far below the hang.
            EXPECT_LT(clock.elapsed(), quillmere::test::kProcessAnswerMs)
                << "a hanging helper is not waited for to its end";
        }
    }
}
