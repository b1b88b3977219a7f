#pragma once

#include "ui/settings/logic/SectionState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {

// The export's proposed name: "Quillmere-" and the local day of `moment`.
QString backupFileName(const QDateTime &moment);
// Whether the earlier workspace's database lies beside the profile folder:
// its first 16 bytes are the SQLite 3 header. Reads at most 16 bytes.
bool legacyWorkspaceAvailable(const QString &profile);

// The panels the backup section asks for files through; none is a cancel.
struct BackupPanels
{
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString proposedName)> saveFile;
    std::function<QCoro::Task<std::optional<QString>>(QString title, QStringList filters)> openFile;
};

// The data-and-backups section: export, restore through the preview sheet
// and the copy of the earlier workspace. Every action runs through `run`,
// which marks the whole Settings sheet busy; `note` holds the last success.
class BackupSectionState : public ActionState
{
    Q_OBJECT

public:
    static constexpr const char *kUnsavedBanner = "Save or discard your task changes before leaving.";

    BackupSectionState(WorkspaceModel &model, BackupPanels panels, QObject *parent = nullptr);

    const std::optional<std::string> &note() const { return m_note; }

    void exportBackup();
    void importBackup();
    void copyLegacyWorkspace();

private:
    // Clears the note as the action starts.
    void run(std::function<QCoro::Task<>()> action);
    // A restore or copy while the open task has unsaved edits: the banner
    // and `error`, and nothing else changes.
    bool refuseWhileDirty(const char *error);
    QCoro::Task<> exportAction();
    QCoro::Task<> importAction();
    QCoro::Task<> copyAction();

    WorkspaceModel &m_model;
    BackupPanels m_panels;
    std::optional<std::string> m_note;
};

} // namespace quillmere::settings
