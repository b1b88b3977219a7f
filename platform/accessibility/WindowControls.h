#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::platform {

// An application's accessibility tree as the walk reads it. Roles are the
// portable names below, mapped from AT-SPI's roles by the backend: push
// button, check box, radio button, combo box, page tab list and slider; text,
// entry, password text and terminal are the text roles that are never read.
class AccessibleTree
{
public:
    using Element = std::uintptr_t;
    enum class Role { other, button, checkBox, radioButton, popUpButton, tabGroup, slider, text };

    virtual ~AccessibleTree() = default;
    // The application's top-level windows, at most `limit`.
    virtual std::vector<Element> windows(std::size_t limit) = 0;
    virtual Role role(Element element) = 0;
    virtual std::optional<QString> title(Element element) = 0;
    // In screen coordinates.
    virtual std::optional<QPointF> position(Element element) = 0;
    virtual std::optional<QSizeF> size(Element element) = 0;
    virtual std::vector<Element> children(Element element, std::size_t limit) = 0;
};

// The window whose controls are read, as the window list described it.
struct AccessibleWindow
{
    std::int64_t process = 0;
    QString title;
    QRectF frame; // in screen coordinates
};

// The labels of a window's controls ("Button — Save"), one per line: the one
// window of the application whose title, position and size match (within 2
// units), walked depth first within fixed bounds of count and time. Empty
// when no single window matches or nothing has a label. Text fields are never
// read.
QString readWindowControls(AccessibleTree &tree, const AccessibleWindow &window,
                           std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

// Reads another application's control labels for the window capture.
class WindowControlReader
{
public:
    virtual ~WindowControlReader() = default;
    // Whether applications expose their controls at all: the desktop's
    // accessibility bus is switched on. False when it cannot be asked.
    virtual QCoro::Task<bool> enabled() = 0;
    // The labels of `window`'s controls, empty when none could be read; never
    // throws and never blocks the calling thread.
    virtual QCoro::Task<QString> read(AccessibleWindow window) = 0;
};

// AT-SPI. Whether it is on is `org.a11y.Status.IsEnabled` on the session bus;
// the tree is read by a helper process over libatspi, because libatspi hooks
// its D-Bus connections into GLib's default main context, which Qt's GUI
// thread runs: a reader thread here would share libatspi's state with it.
// A helper that hangs is killed.
class AtspiWindowControlReader : public WindowControlReader
{
public:
    static constexpr std::chrono::milliseconds kHelperTime{10000};

    // `helper` empty: the one installed beside the application; one that
    // runs longer than `helperTime` is killed and has read nothing.
    explicit AtspiWindowControlReader(QString helper = {}, std::chrono::milliseconds helperTime = kHelperTime);

    QCoro::Task<bool> enabled() override;
    QCoro::Task<QString> read(AccessibleWindow window) override;

    static QString installedHelper();

private:
    QString m_helper;
    std::chrono::milliseconds m_helperTime;
};

// What the test says.
class FakeWindowControlReader : public WindowControlReader
{
public:
    QCoro::Task<bool> enabled() override { co_return isEnabled; }
    QCoro::Task<QString> read(AccessibleWindow window) override
    {
        ++reads;
        last = window;
        if (gate)
            co_await gate();
        co_return QString(labels); // a copy: QCoro moves from a co_returned lvalue
    }

    bool isEnabled = true;
    QString labels;
    int reads = 0;
    AccessibleWindow last;
    // When set, each read waits for it: the test decides when a read ends.
    std::function<QCoro::Task<>()> gate;
};

} // namespace quillmere::platform
