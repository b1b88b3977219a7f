// Window list and capture on a real X server: Xvfb with openbox, and a
// window this test makes with a known title, owner and colour.
#include "platform/windows/WindowCapture.h"
#include "tests/platform/windows/X11Display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <unistd.h>

using quillmere::platform::WindowCapture;
using quillmere::platform::XcbWindowCapture;

namespace {

using quillmere::testing::waitUntil;

class X11Display : public quillmere::testing::X11Display
{
protected:
    void TearDown() override
    {
        if (client)
            xcb_disconnect(client);
        quillmere::testing::X11Display::TearDown();
    }

    // A 300 × 200 red window named `title`, owned by this process.
    xcb_window_t makeWindow(const char *title)
    {
        client = xcb_connect(display.c_str(), nullptr);
        EXPECT_FALSE(xcb_connection_has_error(client));
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
        const xcb_window_t window = xcb_generate_id(client);
        const std::uint32_t values[] = {0xff0000};
        xcb_create_window(client, XCB_COPY_FROM_PARENT, window, screen->root, 40, 30, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const auto atom = [&](const char *name) {
            xcb_intern_atom_reply_t *r =
                xcb_intern_atom_reply(client, xcb_intern_atom(client, 0, std::uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            std::free(r);
            return a;
        };
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            std::uint32_t(std::strlen(title)), title);
        const std::uint32_t pid = std::uint32_t(::getpid());
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(client, window);
        xcb_flush(client);
        return window;
    }

    xcb_connection_t *client = nullptr;
};

} // namespace

TEST_F(X11Display, ListsAWindowByTitleAndOwnerAndCapturesItsPixels)
{
    const xcb_window_t made = makeWindow("Quillmere capture test");
    XcbWindowCapture capture(display.c_str());
    ASSERT_TRUE(waitUntil([&] { return capture.available(); }));
    std::optional<WindowCapture::Window> found;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &w : capture.windows(0))
            if (w.title == QStringLiteral("Quillmere capture test"))
                found = w;
        return found.has_value();
    })) << "openbox lists the window";
    EXPECT_EQ(found->id, made);
    EXPECT_EQ(found->pid, ::getpid());
    EXPECT_EQ(found->frame.size(), QSize(300, 200));
    for (const auto &w : capture.windows(::getpid()))
        EXPECT_NE(w.id, made) << "this application's own windows are left out";

    std::optional<QImage> image;
    ASSERT_TRUE(waitUntil([&] {
        image = capture.capture(made, QSize(150, 100));
        return image && image->pixelColor(75, 50) == QColor(Qt::red);
    })) << "the window's own pixels";
    EXPECT_EQ(image->size(), QSize(150, 100));
    EXPECT_FALSE(capture.capture(0x7fffffff, QSize(10, 10))) << "a window that is gone";
}

TEST_F(X11Display, ACoveredWindowIsCapturedWholeWithoutACompositor)
{
    const xcb_window_t made = makeWindow("Quillmere covered window");
    XcbWindowCapture capture(display.c_str());
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &w : capture.windows(0))
            if (w.id == made)
                return true;
        return false;
    }));
    capture.release();
    // A blue window over the whole screen covers it; openbox runs no
    // compositor, so on screen nothing of the red one is left.
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    const xcb_window_t cover = xcb_generate_id(client);
    const std::uint32_t values[] = {0x0000ff, 1};
    xcb_create_window(client, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(client, cover);
    xcb_flush(client);
    ASSERT_TRUE(waitUntil([&] {
        const auto shot = capture.capture(made, QSize(30, 20));
        return shot && shot->pixelColor(15, 10) != QColor(Qt::red);
    })) << "covered, the window shows none of its own pixels on screen";

    // Listed for a pick, it is kept whole until the choice is made.
    ASSERT_FALSE(capture.windows(0).empty());
    std::optional<QImage> image;
    EXPECT_TRUE(waitUntil([&] {
        image = capture.capture(made, QSize(30, 20));
        return image && image->pixelColor(15, 10) == QColor(Qt::red);
    })) << "the covered window's own pixels";
    capture.release();
}

TEST(XcbWindowCapture, WithoutADisplayNothingIsListed)
{
    XcbWindowCapture capture(":999");
    EXPECT_FALSE(capture.available());
    EXPECT_TRUE(capture.windows(0).empty());
}
