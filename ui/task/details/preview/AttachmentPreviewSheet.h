#pragma once

#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/preview/AttachmentPreview.h"

#include <QUrl>

#include <functional>

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::platform {
class FileRevealer;
} // namespace quillmere::platform

namespace quillmere::task {

// One attachment shown large: its name and size, the prepared preview in a
// framed box, and "Show in Files", "Open file" and "Close" on the cached copy.
class AttachmentPreviewSheet : public PanelSheet
{
    Q_OBJECT

public:
    struct Desktop
    {
        quillmere::platform::FileRevealer *revealer = nullptr; // none: the file manager's
        std::function<bool(const QUrl &)> open;                  // none: the default application
    };
    // Tests replace what the two actions reach.
    static void setDesktop(Desktop desktop);

    AttachmentPreviewSheet(quillmere::WorkspaceModel &model, details::AttachmentPreview preview,
                           QWidget *parent = nullptr);
    const details::AttachmentPreview &preview() const { return m_preview; }
    void showInFiles();
    void openFile();
    QString openError() const;

private:
    QWidget *contentView();

    details::AttachmentPreview m_preview;
    theme::RoleLabel *m_openError;
};

} // namespace quillmere::task
