#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::platform {

// The top-level windows of other applications and one still image of one of
// them. X11 only: under Wayland no application may read another's window.
class WindowCapture
{
public:
    struct Window
    {
        std::uint32_t id = 0;
        std::int64_t pid = 0; // 0 when the window names none
        QString title;
        QRect frame; // in screen pixels
    };

    virtual ~WindowCapture() = default;
    // False when windows cannot be listed here (Wayland, no display).
    virtual bool available() const = 0;
    // Front to back; windows without a title are left out, and so are those
    // of `excludedPid` (this application's own).
    virtual std::vector<Window> windows(std::int64_t excludedPid) = 0;
    // The window's pixels now, scaled to `size`; none when it is gone or
    // unmapped.
    virtual std::optional<QImage> capture(std::uint32_t id, QSize size) = 0;
    // The choice is made: what listing prepared for capturing may go.
    virtual void release() {}
};

// EWMH over xcb: `_NET_CLIENT_LIST_STACKING`, `_NET_WM_NAME` (else
// `WM_NAME`), `_NET_WM_PID`; the image through GetImage on the window, which
// under Composite's redirection (a compositing window manager's, or the one
// listing sets up until release()) holds a covered window whole.
class XcbWindowCapture : public WindowCapture
{
public:
    // `display` none: $DISPLAY.
    explicit XcbWindowCapture(const char *display = nullptr);
    ~XcbWindowCapture() override;

    bool available() const override;
    std::vector<Window> windows(std::int64_t excludedPid) override;
    std::optional<QImage> capture(std::uint32_t id, QSize size) override;
    void release() override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
};

// What the test puts there.
class FakeWindowCapture : public WindowCapture
{
public:
    bool available() const override { return isAvailable; }
    std::vector<Window> windows(std::int64_t excludedPid) override
    {
        std::vector<Window> shown;
        for (const auto &w : list)
            if (w.pid != excludedPid && !w.title.isEmpty())
                shown.push_back(w);
        return shown;
    }
    std::optional<QImage> capture(std::uint32_t id, QSize size) override
    {
        ++captures;
        for (const auto &w : list)
            if (w.id == id && image)
                return image->scaled(size);
        return std::nullopt;
    }
    void release() override { ++releases; }

    bool isAvailable = true;
    int releases = 0;
    std::vector<Window> list;
    std::optional<QImage> image;
    int captures = 0;
};

} // namespace quillmere::platform
