#pragma once

#include <QObject>

namespace quillmere::platform {

// The app's icon in the desktop's status area: the Linux form of a dock
// icon while the window is hidden. It offers "Open Quillmere" and "Quit"
// and opens the window when clicked. Desktops show it as a
// StatusNotifierItem (KDE; GNOME with the AppIndicator extension) or in an
// XEmbed tray.
class StatusIcon : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the desktop shows status icons at all. Without a status area a
    // hidden window could not be brought back, so the app quits instead.
    virtual bool isAvailable() const = 0;
    virtual bool isShown() const = 0;
    virtual void setShown(bool shown) = 0;

signals:
    // A click on the icon, or its "Open Quillmere".
    void openRequested();
    // Its "Quit".
    void quitRequested();
};

// A status area that can be switched on and off; the user's clicks are
// played by `open()` and `quit()` (tests).
class FakeStatusIcon : public StatusIcon
{
    Q_OBJECT

public:
    explicit FakeStatusIcon(bool available, QObject *parent = nullptr) : StatusIcon(parent), available(available) {}

    bool isAvailable() const override { return available; }
    bool isShown() const override { return shown; }
    void setShown(bool value) override { shown = value && available; }

    void open() { emit openRequested(); }
    void quit() { emit quitRequested(); }

    bool available;
    bool shown = false;
};

} // namespace quillmere::platform
