#pragma once

#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/preview/AttachmentPreview.h"

#include <QUrl>

#include <functional>

class RoleLabel;

namespace quillmere::platform {
class FileRevealer;
}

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

    AttachmentPreviewSheet(quillmere::WorkspaceModel &model, quillmere::details::AttachmentPreview preview,
                           QWidget *parent = nullptr);
    const quillmere::details::AttachmentPreview &preview() const { return m_preview; }
    void showInFiles();
    void openFile();
    QString openError() const;

private:
    QWidget *contentView();

    quillmere::details::AttachmentPreview m_preview;
    RoleLabel *m_openError;
};
