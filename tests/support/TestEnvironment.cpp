#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

namespace quillmere::test {

QString sandboxHome()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillmere-test-XXXXXX"));
    static const bool made = [] {
        for (const char *sub : {"/.local/share", "/.config", "/.cache", "/.local/state", "/.run"})
            QDir().mkpath(dir.path() + QLatin1String(sub));
        QFile::setPermissions(dir.path() + QStringLiteral("/.run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    }();
    (void)made;
    return dir.path();
}

} // namespace quillmere::test
