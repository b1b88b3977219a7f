#pragma once

#include "ui/task/sheets/logic/TaskWindowPicker.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class RoleLabel;

namespace quillmere {
class WorkspaceModel;
}

// The computer's window chooser: a dialog of our own listing other
// applications' windows by title with a thumbnail. One at a time in the
// whole process.
class WindowChooserDialog : public QDialog, public quillmere::sheets::WindowChooser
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
// previewed, then attached to the task.
class TaskWindowCaptureSheet : public QWidget
{
    Q_OBJECT

public:
    TaskWindowCaptureSheet(quillmere::WorkspaceModel &model, std::string taskId, quillmere::platform::WindowCapture &windows,
                           quillmere::sheets::WindowChooser &chooser, std::function<void()> close,
                           QWidget *parent = nullptr);
    ~TaskWindowCaptureSheet() override;

    quillmere::sheets::TaskWindowPicker &picker() { return *m_picker; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *attachButton() const { return m_attach; }
    QString messageText() const;
    QString previewTitle() const;
    bool saving() const { return m_saving; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void attach();

    quillmere::WorkspaceModel &m_model;
    std::string m_taskId;
    std::function<void()> m_close;
    quillmere::sheets::TaskWindowPicker *m_picker;
    std::optional<QString> m_attachError;
    bool m_saving = false;
    RoleLabel *m_hint;
    QLabel *m_title;
    QLabel *m_image;
    RoleLabel *m_message;
    QPushButton *m_choose;
    QPushButton *m_attach;
    QPushButton *m_closeButton;
};
