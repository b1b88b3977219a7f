#include "ui/theme/core/FileDialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quillmere::theme::FileDialogFolders {

namespace {

QString key(const QString &purpose)
{
    return QStringLiteral("FileDialogs/") + purpose;
}

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString startFolder(const QSettings &settings, const QString &purpose)
{
    const QString last = settings.value(key(purpose)).toString();
    if (isFolder(last))
        return last;
    // Without an XDG documents folder Qt names ~/Documents whether or not it exists.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (isFolder(documents))
        return documents;
    return QDir::homePath();
}

void remember(QSettings &settings, const QString &purpose, const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    settings.setValue(key(purpose), QDir::cleanPath(folder));
}

} // namespace quillmere::theme::FileDialogFolders
