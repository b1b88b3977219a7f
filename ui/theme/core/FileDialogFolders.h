#pragma once

#include <QString>

class QSettings;

namespace quillmere::theme::FileDialogFolders {

// Where a file dialog opens: the folder last used for the same purpose
// while it still exists, else the user's Documents folder when there is
// one, else home. Never the process's working folder, which for a build
// started from its source tree is that tree.

QString startFolder(const QSettings &settings, const QString &purpose);
// Remembers where the user's choice was: a chosen file's folder, or a chosen
// folder itself.
void remember(QSettings &settings, const QString &purpose, const QString &chosen);

} // namespace quillmere::theme::FileDialogFolders
