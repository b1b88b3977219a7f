#include "ui/task/sheets/logic/TaskWindowPicker.h"

#include "service/ops/OperationRequest.h"

#include <QDateTime>
#include <QPointer>

namespace quillmere::task {

TaskWindowPicker::TaskWindowPicker(platform::WindowCapture &windows, WindowChooser &chooser, std::int64_t ownPid,
                                   QObject *parent)
    : QObject(parent), m_windows(windows), m_chooser(chooser), m_ownPid(ownPid)
{
}

TaskWindowPicker::~TaskWindowPicker()
{
    if (m_selection)
        stopPicker();
}

void TaskWindowPicker::choose()
{
    if (m_busy)
        return;
    if (m_chooser.active()) {
        m_error = QStringLiteral("Close the active window picker and try again.");
        emit changed();
        return;
    }
    m_capture.reset();
    m_error.reset();
    m_busy = true;
    const QUuid token = QUuid::createUuid();
    m_selection = token;
    m_previousConfiguration = m_chooser.configuration();
    m_chooser.setConfiguration({.singleWindowOnly = true, .allowsChangingSelection = false});
    emit changed();
    if (!m_windows.available()) {
        stopPicker();
        m_error = QStringLiteral("The computer window picker could not open.");
        emit changed();
        return;
    }
    const QPointer<TaskWindowPicker> self(this);
    // Each answer comes back on a later turn and finds the picker gone or
    // the pick replaced, or acts.
    const auto later = [self](std::function<void(TaskWindowPicker &)> act) {
        QMetaObject::invokeMethod(
            self, [self, act] {
                if (self)
                    act(*self);
            },
            Qt::QueuedConnection);
    };
    m_chooser.present(m_windows.windows(m_ownPid),
                   {.chosen =
                        [later, token](platform::WindowCapture::Window window) {
                            later([token, window](TaskWindowPicker &p) { p.captureWindow(token, window); });
                        },
                    .cancelled =
                        [later] {
                            later([](TaskWindowPicker &p) {
                                if (p.m_selection)
                                    p.stopPicker();
                            });
                        },
                    .failed =
                        [later] {
                            later([](TaskWindowPicker &p) {
                                if (!p.m_selection)
                                    return;
                                p.stopPicker();
                                p.m_error = QStringLiteral("The computer window picker could not open.");
                                emit p.changed();
                            });
                        }});
}

void TaskWindowPicker::captureWindow(QUuid token, const platform::WindowCapture::Window &window)
{
    if (!m_selection || *m_selection != token)
        return; // a late answer after the pick ended
    const auto end = [this, token] {
        if (m_selection == token)
            stopPicker();
    };
    if (window.frame.width() <= 0 || window.frame.height() <= 0) {
        m_error = QStringLiteral("Choose one window to capture.");
        end();
        return;
    }
    // X11 windows are measured in pixels: one pixel per point.
    const auto size = CapturedTaskWindow::pixelSize(QSizeF(window.frame.size()), 1.0);
    if (!size) {
        m_error = QStringLiteral("This window could not be captured.");
        end();
        return;
    }
    const auto image = m_windows.capture(window.id, *size);
    if (!image) {
        m_error = QStringLiteral("This window could not be captured. Choose a visible window and try again.");
        end();
        return;
    }
    std::optional<CapturedTaskWindow::Source> source;
    if (window.pid > 0 && !window.title.isEmpty())
        source = CapturedTaskWindow::Source{.process = window.pid, .title = window.title, .frame = QRectF(window.frame)};
    m_capture = CapturedTaskWindow{.image = *image,
                                   .source = source,
                                   .capturedAt = QDateTime::currentDateTimeUtc(),
                                   .requestKey = QString::fromStdString(ops::appRequestKey())};
    end();
}

void TaskWindowPicker::stopPicker()
{
    m_chooser.dismiss();
    m_windows.release();
    if (m_previousConfiguration)
        m_chooser.setConfiguration(*m_previousConfiguration);
    m_previousConfiguration.reset();
    m_selection.reset();
    m_busy = false;
    emit changed();
}

void TaskWindowPicker::reset()
{
    if (m_selection)
        stopPicker();
    m_capture.reset();
    emit changed();
}

} // namespace quillmere::task

#include "moc_TaskWindowPicker.cpp"
