#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace quillmere::theme {

// Every file dialog of the app comes from here. It opens in the folder last
// used for `purpose`, else in Documents, else home (FileDialogFolders), and
// remembers the folder of what the user accepts. The caller sets the mode
// and filters and opens it with open().
QFileDialog *fileDialog(QWidget *parent, const QString &title, const QString &purpose);

namespace FilePurpose {

// Purposes: one per kind of choice, so an export and an agent folder each
// start where their own last choice was.

inline const QString backup = QStringLiteral("backup");
inline const QString dailyBackupFolder = QStringLiteral("dailyBackupFolder");
inline const QString agentFolder = QStringLiteral("agentFolder");
inline const QString connectionFiles = QStringLiteral("connectionFiles");
inline const QString plan = QStringLiteral("plan");
inline const QString screenshots = QStringLiteral("screenshots");
inline const QString taskFiles = QStringLiteral("taskFiles");

} // namespace FilePurpose

} // namespace quillmere::theme
