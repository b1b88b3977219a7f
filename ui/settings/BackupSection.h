#pragma once

#include "ui/settings/logic/BackupSectionState.h"

#include <QWidget>

class QPushButton;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

// "Your data & backups": the profile folder, export, restore through the
// preview sheet, and the copy of the earlier workspace while its database
// lies beside the profile. Its state's busy flag disables the whole sheet.
class BackupSection : public QWidget
{
    Q_OBJECT

public:
    // Empty panels are the system's file dialogs.
    BackupSection(quillmere::WorkspaceModel &model, quillmere::settings::BackupPanels panels = {},
                  QWidget *parent = nullptr);

    quillmere::settings::BackupSectionState &state() const { return *m_state; }
    QPushButton *showDataFolderButton() const { return m_showFolder; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *legacyButton() const { return m_legacy; }
    theme::RoleLabel *noteLine() const { return m_note; }
    theme::RoleLabel *errorLine() const { return m_error; }

protected:
    // The earlier workspace is looked for on every drawing, never cached.
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshView();
    void updateLegacyButton();
    void updateIcons();

    quillmere::WorkspaceModel &m_model;
    quillmere::settings::BackupSectionState *m_state;
    QPushButton *m_showFolder;
    QPushButton *m_export;
    QPushButton *m_import;
    QPushButton *m_legacy;
    theme::RoleLabel *m_note;
    theme::RoleLabel *m_error;
};

} // namespace quillmere::settings
