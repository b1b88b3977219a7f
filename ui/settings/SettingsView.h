#pragma once

#include "ui/settings/SettingsServices.h"
#include "ui/sheets/SheetChrome.h"

namespace quillmere::companion {
class PhoneCompanionSettings;
} // namespace quillmere::companion

namespace quillmere::settings {
class AgentControls;
class AgentUsageLimitsButton;
class AppearanceSection;
class BackupSection;
class ConnectionSetup;
class DailyBackupView;
} // namespace quillmere::settings

class QPushButton;

namespace quillmere::settings {

// The Settings sheet: the appearance, the task agent (its connection guide,
// subscription limits, agent controls and model catalog), data and
// backups, the daily backup, the phone companion, the agent connection
// setup and support, in that order. While a backup action runs the whole
// sheet, its close button included, is disabled.
class SettingsView : public sheets::ScrollingSheet
{
    Q_OBJECT

public:
    SettingsView(quillmere::WorkspaceModel &model, SettingsServices services, QWidget *parent = nullptr);

    AppearanceSection *appearance() const { return m_appearance; }
    QPushButton *guideButton() const { return m_guide; }
    AgentUsageLimitsButton *limitsButton() const { return m_limits; }
    AgentControls *agentControls() const { return m_agentControls; }
    QPushButton *manageModelsButton() const { return m_manageModels; }
    BackupSection *backupSection() const { return m_backups; }
    DailyBackupView *dailyBackup() const { return m_daily; }
    companion::PhoneCompanionSettings *phoneSync() const { return m_phone; }
    ConnectionSetup *connectionSetup() const { return m_setup; }
    QPushButton *welcomeButton() const { return m_welcome; }

    // Presents the model catalog editor over the sheet.
    void editModels();

protected:
    void changeEvent(QEvent *event) override;

private:
    void addTaskAgent();
    void addSupport();
    void updateIcons();

    quillmere::WorkspaceModel &m_model;
    AppearanceSection *m_appearance = nullptr;
    QPushButton *m_guide = nullptr;
    AgentUsageLimitsButton *m_limits = nullptr;
    AgentControls *m_agentControls = nullptr;
    QPushButton *m_manageModels = nullptr;
    BackupSection *m_backups = nullptr;
    DailyBackupView *m_daily = nullptr;
    companion::PhoneCompanionSettings *m_phone = nullptr;
    ConnectionSetup *m_setup = nullptr;
    QPushButton *m_welcome = nullptr;
};

} // namespace quillmere::settings
