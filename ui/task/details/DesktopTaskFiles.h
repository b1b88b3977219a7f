#pragma once

#include "pairwell/taskviews/TaskFile.h"
#include "ui/task/details/preview/AttachmentPreviewSheet.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task::details {
struct AttachmentPreview;
} // namespace quillmere::task::details

namespace quillmere::task {

// A task's attached files: listed again whenever the workspace changes, one
// more attached through the file chooser, and any of them previewed in a
// sheet.
class DesktopTaskFiles : public QWidget
{
    Q_OBJECT

public:
    // With `closable`, the header offers "Close" and a long list scrolls.
    DesktopTaskFiles(quillmere::WorkspaceModel &model, std::string taskId, bool closable, QWidget *parent = nullptr);

    const std::vector<pairwell::TaskFile> &attachments() const { return m_attachments; }
    QString error() const;
    QPushButton *addButton() const { return m_add; }
    // Attaches the file at `path`; the chooser's pick does the same.
    void attach(QString path);
    void open(const pairwell::TaskFile &file);
    // What the previews opened from here show and open files with.
    void setPreviewDesktop(AttachmentPreviewSheet::Desktop desktop) { m_previewDesktop = std::move(desktop); }

signals:
    void closeRequested();
    void listed();
    void previewShown(QWidget *sheet);

private:
    void load();
    void rebuild();
    void setError(const std::optional<std::string> &error);

    quillmere::WorkspaceModel &m_model;
    std::string m_taskId;
    bool m_closable;
    std::vector<pairwell::TaskFile> m_attachments;
    std::optional<std::int64_t> m_revision;
    std::uint64_t m_generation = 0;
    bool m_adding = false;
    std::optional<std::string> m_opening;
    QVBoxLayout *m_rows;
    QWidget *m_scroll = nullptr;
    QPushButton *m_add;
    theme::RoleLabel *m_error;
    AttachmentPreviewSheet::Desktop m_previewDesktop;
};

// The sheet of one prepared attachment: its name and size, the preview, and
// "Show in Files", "Open file" and "Close".
QWidget *attachmentPreviewSheet(quillmere::WorkspaceModel &model, const details::AttachmentPreview &preview,
                                AttachmentPreviewSheet::Desktop desktop, QWidget *from);

} // namespace quillmere::task
