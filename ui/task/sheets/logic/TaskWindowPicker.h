#pragma once

#include "platform/windows/WindowCapture.h"
#include "ui/task/sheets/logic/CapturedTaskWindow.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere::task {

// The process-wide window chooser the picker presents: one at a time, with a
// configuration a pick installs and restores afterwards.
class WindowChooser
{
public:
    struct Configuration
    {
        bool singleWindowOnly = false;
        bool allowsChangingSelection = true;
        friend bool operator==(const Configuration &, const Configuration &) = default;
    };
    struct Callbacks
    {
        std::function<void(platform::WindowCapture::Window)> chosen;
        std::function<void()> cancelled;
        std::function<void()> failed;
    };

    virtual ~WindowChooser() = default;
    virtual bool active() const = 0;
    virtual Configuration configuration() const = 0;
    virtual void setConfiguration(Configuration configuration) = 0;
    // Shows the windows; exactly one callback answers, later.
    virtual void present(std::vector<platform::WindowCapture::Window> windows, Callbacks callbacks) = 0;
    virtual void dismiss() = 0;
};

// Choosing one window of another application and capturing one still image
// of it. A pick carries a token; whatever answers after the pick ended, or
// for another pick, changes nothing.
class TaskWindowPicker : public QObject
{
    Q_OBJECT

public:
    TaskWindowPicker(platform::WindowCapture &windows, WindowChooser &chooser, std::int64_t ownPid,
                     QObject *parent = nullptr);
    ~TaskWindowPicker() override;

    void choose();
    // Abandons the pick and forgets the capture.
    void reset();

    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<CapturedTaskWindow> &capture() const { return m_capture; }

signals:
    void changed();

private:
    void captureWindow(QUuid token, const platform::WindowCapture::Window &window);
    void stopPicker();

    platform::WindowCapture &m_windows;
    WindowChooser &m_chooser;
    std::int64_t m_ownPid;
    bool m_busy = false;
    std::optional<QUuid> m_selection;
    std::optional<WindowChooser::Configuration> m_previousConfiguration;
    std::optional<QString> m_error;
    std::optional<CapturedTaskWindow> m_capture;
};

} // namespace quillmere::task
