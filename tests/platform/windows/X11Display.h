#pragma once

// A real X server for one test: Xvfb on a display number it picks itself,
// with openbox so that windows are listed as a desktop lists them.
#include "tests/support/Deadlines.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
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
        // Xvfb takes a free display itself (a number picked here could be
        // taken before it started) and writes it on its output once it
        // accepts clients.
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(server.waitForStarted(quillmere::test::kProcessAnswerMs));
        QByteArray number;
        QElapsedTimer started;
        started.start();
        while (!number.endsWith('\n') && server.state() == QProcess::Running
               && started.elapsed() < quillmere::test::kProcessAnswerMs) {
            server.waitForReadyRead(1000);
            number += server.readAllStandardOutput();
        }
        ASSERT_TRUE(number.endsWith('\n')) << "Xvfb named no display: " << server.readAllStandardError().toStdString();
        display = ":" + number.trimmed().toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        manager.setProcessEnvironment(env);
        manager.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(manager.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return managesWindows(); }, 20000)) << "openbox starts";
    }
    void TearDown() override
    {
        if (probes)
            xcb_disconnect(probes);
        probes = nullptr;
        for (QProcess *p : {&manager, &server})
            stop(*p);
    }

    // Whether openbox manages a window mapped now: a small window of our own
    // appears in its client list within seconds. One mapped while openbox is
    // still starting may never be managed, so the first probes can be lost.
    bool managesWindows()
    {
        // One connection for every probe, kept to the end: a client that
        // came later would be given a probe's window id again.
        if (!probes)
            probes = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(probes)) {
            xcb_disconnect(probes);
            probes = nullptr;
            return false;
        }
        xcb_connection_t *c = probes;
        const char name[] = "_NET_CLIENT_LIST";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t clients = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const auto listed = [&] {
            xcb_get_property_reply_t *list = xcb_get_property_reply(
                c, xcb_get_property(c, 0, screen->root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
            bool found = false;
            if (list) {
                const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list));
                for (int i = 0; i < xcb_get_property_value_length(list) / 4; ++i)
                    found = found || ids[i] == probe;
            }
            std::free(list);
            return found;
        };
        const bool managed = waitUntil(listed, 3000);
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        return managed;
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
    xcb_connection_t *probes = nullptr;
};

} // namespace quillmere::testing
