#pragma once

// A real X server for one test: Xvfb on a free display number, with openbox
// so that windows are listed as a desktop lists them.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace quillmere::testing {

inline bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class X11Display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "Xvfb and openbox are installed by the set-up";
        for (int n = 90 + int(::getpid() % 60); n < 200; ++n)
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                display = QStringLiteral(":%1").arg(n).toStdString();
                break;
            }
        ASSERT_FALSE(display.empty());
        server.start(QStringLiteral("Xvfb"), {QString::fromStdString(display), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(waitUntil([&] {
            return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(QString::fromStdString(display).mid(1)));
        }));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        manager.setProcessEnvironment(env);
        manager.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(manager.waitForStarted());
    }
    void TearDown() override
    {
        for (QProcess *p : {&manager, &server})
            stop(*p);
    }

    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(3000))
            p.kill();
        p.waitForFinished(3000);
    }

    std::string display;
    QProcess server, manager;
};

} // namespace quillmere::testing
