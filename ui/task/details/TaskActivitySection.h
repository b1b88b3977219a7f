#pragma once

#include "service/records/Comments.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QPushButton;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

class TaskActivityView;

// The "View activity" entry of the details panel: opens the task's activity.
class TaskActivitySection : public QWidget
{
    Q_OBJECT

public:
    TaskActivitySection(quillmere::WorkspaceModel &model, std::string taskId, QWidget *parent = nullptr);
    QPushButton *button() const { return m_button; }
    void open();

private:
    quillmere::WorkspaceModel &m_model;
    std::string m_taskId;
    QPushButton *m_button;
};

// A task's activity, or one revision request's, loaded page by page into the
// shared activity view, with the full image of an entry on request.
class TaskActivityPanel : public QWidget
{
    Q_OBJECT

public:
    TaskActivityPanel(quillmere::WorkspaceModel &model, std::string taskId, std::optional<std::string> commentId,
                      QWidget *parent = nullptr);
    TaskActivityView *view() const { return m_view; }
    // Shows a sheet with the image's name and, when it decodes, the image.
    static void showImage(quillmere::WorkspaceModel &model, const quillmere::DraftImage &image, QWidget *from,
                          const QString &doneTitle);

    // What the loaded pages share with the view's loader.
    struct Pages;

signals:
    void closeRequested();

private:
    void openImage(std::string imageId);

    quillmere::WorkspaceModel &m_model;
    std::shared_ptr<Pages> m_pages;
    TaskActivityView *m_view;
    theme::RoleLabel *m_error;
};

} // namespace quillmere::task
