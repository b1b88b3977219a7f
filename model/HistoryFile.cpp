#include "model/HistoryFile.h"

#include "model/ModelLog.h"

#include <QSaveFile>

namespace quillmere {

void setHistoryAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".bad");
    QFile::remove(aside);
    QFile::rename(path, aside);
    qCWarning(lcWorkspaceModel, "A history file that could not be read was kept aside as %s", qPrintable(aside));
}

void writeHistoryFile(const QString &path, const std::string &text)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.data(), qint64(text.size()));
        if (file.commit())
            return;
    }
    // The chat keeps its entries; the file stays as it was.
    qCWarning(lcWorkspaceModel, "The history %s could not be written: %s", qPrintable(path),
              qPrintable(file.errorString()));
}

} // namespace quillmere
