#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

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

namespace {

bool networkThreadRuns()
{
    // Linux keeps the first 15 bytes of the name Qt gives the thread.
    for (const QString &thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + thread.toStdString() + "/comm"), name);
        if (name == "QNetworkAccessM")
            return true;
    }
    return false;
}

} // namespace

void waitForEndingNetworkThreads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (networkThreadRuns()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "a QNetworkAccessManager's thread still runs at the end of the tests\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace quillmere::test
