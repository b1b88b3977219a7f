#include "service/ServiceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillmere {

ServiceBundle ServiceBundle::at(const QString &prefix, const QString &executable)
{
    const QDir root(prefix);
    const QString resources = root.filePath(QStringLiteral("share/quillmere"));
    return ServiceBundle{
        .executable = executable,
        .runtime = root.filePath(QStringLiteral("lib/quillmere/helpers/quillmere-service")),
        .resources = resources,
        .script = resources + QStringLiteral("/service/service.json"),
        .info = BuildInfo::load(resources + QStringLiteral("/info.json")),
    };
}

ServiceBundle ServiceBundle::forApplication()
{
    const QString executable = QCoreApplication::applicationFilePath();
    return at(QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/..")), executable);
}

bool ServiceBundle::isComplete() const
{
    return !executable.isEmpty() && QFileInfo(executable).isFile() && QFileInfo(resources).isDir()
           && QFileInfo(runtime).isFile() && QFileInfo(script).isFile();
}

} // namespace quillmere
