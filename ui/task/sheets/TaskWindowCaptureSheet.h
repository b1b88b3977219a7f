#pragma once

#include "platform/accessibility/WindowControls.h"
#include "platform/session/LoginSession.h"
#include "ui/task/sheets/logic/TaskWindowPicker.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace quillmere::theme {
class RoleLabel;
class SurfaceFrame;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// The computer's window chooser: a dialog of our own listing other
// applications' windows by title with a thumbnail. One at a time in the
// whole process.
class WindowChooserDialog : public QDialog, public WindowChooser
{
    Q_OBJECT

public:
    explicit WindowChooserDialog(quillmere::platform::WindowCapture &windows, QWidget *parent = nullptr);
    ~WindowChooserDialog() override;

    bool active() const override;
    Configuration configuration() const override { return m_configuration; }
    void setConfiguration(Configuration configuration) override { m_configuration = configuration; }
    void present(std::vector<quillmere::platform::WindowCapture::Window> windows, Callbacks callbacks) override;
    void dismiss() override;
    QListWidget *list() const { return m_list; }

private:
    void answer(bool chosen);

    quillmere::platform::WindowCapture &m_windows;
    Configuration m_configuration;
    std::vector<quillmere::platform::WindowCapture::Window> m_shown;
    Callbacks m_callbacks;
    QListWidget *m_list;
    QPushButton *m_choose;
    bool m_open = false;
};

// "Capture a window": one still image of another application's window,
// previewed, then attached to the task; optionally with the labels of that
// window's controls added to the message draft.
class TaskWindowCaptureSheet : public QWidget
{
    Q_OBJECT

public:
    // `controls` none: the desktop's own, over AT-SPI.
    TaskWindowCaptureSheet(quillmere::WorkspaceModel &model, std::string taskId, quillmere::platform::WindowCapture &windows,
                           WindowChooser &chooser, std::function<void()> close,
                           QWidget *parent = nullptr,
                           std::shared_ptr<quillmere::platform::WindowControlReader> controls = {});
    ~TaskWindowCaptureSheet() override;

    // The composer's message draft: the room left in it (UTF-16 code units)
    // and how text is appended to it. Until it is given, control labels are
    // not offered, as they would have nowhere to go.
    void setDraft(qsizetype availableLength, std::function<void(const QString &)> insert);
    // Ends an open pick and forgets the capture, its labels and messages;
    // work still running for that capture is then dropped when it ends.
    void reset();
    // Resets whenever `session` says the user's login stopped being the
    // active one: the capture and its labels go.
    void followLoginSession(quillmere::platform::LoginSession &session);

    TaskWindowPicker &picker() { return *m_picker; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *attachButton() const { return m_attach; }
    QPushButton *readButton() const { return m_read; }
    QPushButton *fullSizeButton() const { return m_fullSizeButton; }
    // The screenshot at its own size, while it shows.
    QDialog *fullSizeView() const { return m_fullSize; }
    QPlainTextEdit *labelsEditor() const { return m_labels; }
    QString messageText() const;
    QString previewTitle() const;
    bool saving() const { return m_saving; }
    bool reading() const { return m_reading; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void showFullSize();
    void attach();
    void readControls();
    QString draftContext() const;

    quillmere::WorkspaceModel &m_model;
    std::string m_taskId;
    std::function<void()> m_close;
    std::shared_ptr<quillmere::platform::WindowControlReader> m_controls;
    TaskWindowPicker *m_picker;
    qsizetype m_availableLength = 10000;
    std::function<void(const QString &)> m_insert;
    std::optional<QString> m_attachError;
    std::optional<QString> m_contextError;
    bool m_saving = false;
    bool m_reading = false;
    QString m_previewKey;
    theme::RoleLabel *m_hint;
    QLabel *m_title;
    QPushButton *m_fullSizeButton;
    QPointer<QDialog> m_fullSize;
    QLabel *m_image;
    QWidget *m_readRow;
    QPushButton *m_read;
    QLabel *m_labelsHeading;
    theme::SurfaceFrame *m_labelsSurface;
    QPlainTextEdit *m_labels;
    theme::RoleLabel *m_message;
    QPushButton *m_choose;
    QPushButton *m_attach;
    QPushButton *m_closeButton;
};

} // namespace quillmere::task
