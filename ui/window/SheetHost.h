#pragma once

#include <QDialog>

#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
}

// Presents the model's sheet as a window-modal dialog over the main window.
// The workspace search and the connection sheets are shown here; the other
// sheets belong to the sheet host of the workspace sheets and show their
// title until it arrives.
class SheetHost : public QDialog
{
    Q_OBJECT

public:
    explicit SheetHost(quillmere::WorkspaceModel &model, QWidget *parent);

    // Opens, replaces or closes the dialog to match the model's sheet.
    void follow();
    // The id of the sheet on show; none while closed.
    const std::optional<std::string> &shownId() const { return m_shownId; }
    QWidget *content() const { return m_content; }

    // The user dismissed the sheet (Escape, Close).
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void present();
    void closed();

    quillmere::WorkspaceModel &m_model;
    std::optional<std::string> m_shownId;
    QWidget *m_content = nullptr;
    bool m_following = false;
};
