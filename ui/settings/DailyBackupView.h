#pragma once

#include "ui/settings/logic/DailyBackupState.h"

#include <QWidget>

#include <memory>

namespace quillmere::theme {
class GlassToggle;
} // namespace quillmere::theme

class QProgressBar;
class QPushButton;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

class SymbolText;

// "Daily backups": the service's daily backup switch and folder, a backup
// on demand, the last outcome, and, for the main profile, the systemd timer
// that keeps the backups going while the app is quit.
class DailyBackupView : public QWidget
{
    Q_OBJECT

public:
    // An empty folder chooser or file manager is the toolkit's. The
    // schedule is the one handed in: none, no schedule is offered.
    DailyBackupView(quillmere::WorkspaceModel &model, quillmere::settings::DailyBackupDesktop desktop = {},
                    QWidget *parent = nullptr);
    ~DailyBackupView() override;

    quillmere::settings::DailyBackupState &state() const { return *m_state; }
    QProgressBar *spinner() const { return m_spinner; }
    theme::GlassToggle *enabledToggle() const { return m_enabled; }
    theme::GlassToggle *backgroundToggle() const { return m_background; }
    theme::RoleLabel *backgroundCaption() const { return m_backgroundCaption; }
    SymbolText *folderLabel() const { return m_folder; }
    QPushButton *chooseFolderButton() const { return m_choose; }
    QPushButton *defaultFolderButton() const { return m_default; }
    QPushButton *showBackupsButton() const { return m_show; }
    QPushButton *backUpNowButton() const { return m_now; }
    theme::RoleLabel *lastSavedLine() const { return m_lastSaved; }
    theme::RoleLabel *lastErrorLine() const { return m_lastError; }
    theme::RoleLabel *errorLine() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;
    // "Show backups" follows the folder's existence on every drawing.
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeStatusBlock();
    void refreshView();
    void updateShowButton();

    quillmere::WorkspaceModel &m_model;
    quillmere::settings::DailyBackupState *m_state;
    QProgressBar *m_spinner = nullptr;
    QWidget *m_statusBlock = nullptr;
    theme::GlassToggle *m_enabled = nullptr;
    theme::GlassToggle *m_background = nullptr;
    theme::RoleLabel *m_backgroundCaption = nullptr;
    SymbolText *m_folder = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_default = nullptr;
    QPushButton *m_show = nullptr;
    QPushButton *m_now = nullptr;
    theme::RoleLabel *m_lastSaved = nullptr;
    theme::RoleLabel *m_lastError = nullptr;
    theme::RoleLabel *m_error = nullptr;
};

} // namespace quillmere::settings
