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

// What a preview's "Show in Files" and "Open file" reach.
struct AttachmentPreviewDesktop
{
    quillmere::platform::FileRevealer *revealer = nullptr;   // none: nothing is shown
    std::function<bool(const QUrl &)> open;                  // none: the default application
};

// One attachment shown large: its name and size, the prepared preview in a
// framed box, and "Show in Files", "Open file" and "Close" on the cached copy.
class AttachmentPreviewSheet : public PanelSheet
{
    Q_OBJECT

public:
    using Desktop = AttachmentPreviewDesktop;

    AttachmentPreviewSheet(quillmere::WorkspaceModel &model, details::AttachmentPreview preview, Desktop desktop = {},
                           QWidget *parent = nullptr);
    const details::AttachmentPreview &preview() const { return m_preview; }
    void showInFiles();
    void openFile();
    QString openError() const;

private:
    QWidget *contentView();

    details::AttachmentPreview m_preview;
    Desktop m_desktop;
    theme::RoleLabel *m_openError;
};

} // namespace quillmere::task
