#include "ui/task/preview/logic/PreviewEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cerrno>
#include <csignal>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::task {

namespace {

bool helperInstalled()
{
    // Where the engine looks for it: the variable's path, else Qt's
    // programs folder, else beside the application.
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnvironment.isEmpty())
        return QFileInfo(fromEnvironment).isExecutable();
    const QString name = QStringLiteral("/QtWebEngineProcess");
    return QFileInfo(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name).isExecutable()
           || (QCoreApplication::instance() && QFileInfo(QCoreApplication::applicationDirPath() + name).isExecutable());
}

// As the engine's own test does: a child in a user namespace of its own
// that makes one more inside it, and nothing else. Raw system calls only,
// since the child of a process with threads may do nothing more.
bool canMakeUserNamespaces()
{
    const long pid = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
    if (pid == -1)
        return false;
    if (pid == 0)
        syscall(SYS_exit_group, syscall(SYS_unshare, CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(pid_t(pid), &status, 0) == -1) {
        if (errno != EINTR)
            return true; // reaped by someone else: nothing to tell
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

PreviewEngineSetting PreviewEngineSetting::current()
{
    PreviewEngineSetting setting;
    setting.root = getuid() == 0;
    setting.disableSandboxSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    if (QCoreApplication::instance())
        setting.arguments = QCoreApplication::arguments();
    setting.chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    setting.helperFound = helperInstalled();
    // Asked only where the answer matters: it starts a process.
    setting.userNamespaces = setting.root || sandboxDisabled(setting) || canMakeUserNamespaces();
    return setting;
}

bool sandboxDisabled(const PreviewEngineSetting &setting)
{
    const QString noSandbox = QStringLiteral("--no-sandbox");
    return setting.disableSandboxSet || setting.arguments.contains(noSandbox)
           || setting.chromiumFlags.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(noSandbox);
}

std::optional<PreviewEngineProblem> previewEngineProblem(const PreviewEngineSetting &setting)
{
    if (!setting.helperFound)
        return PreviewEngineProblem::helperMissing;
    if (sandboxDisabled(setting))
        return std::nullopt;
    if (setting.root)
        return PreviewEngineProblem::rootWithSandbox;
    if (!setting.userNamespaces)
        return PreviewEngineProblem::noSandbox;
    return std::nullopt;
}

QString previewProblemTitle(PreviewEngineProblem problem)
{
    switch (problem) {
    case PreviewEngineProblem::rootWithSandbox:
        return QStringLiteral("No preview as root");
    case PreviewEngineProblem::noSandbox:
        return QStringLiteral("No sandbox for the preview");
    case PreviewEngineProblem::helperMissing:
        return QStringLiteral("The preview is not installed");
    }
    return {};
}

QString previewProblemMessage(PreviewEngineProblem problem)
{
    switch (problem) {
    case PreviewEngineProblem::rootWithSandbox:
        return QStringLiteral(
            "Qt WebEngine, which shows the preview, does not run as root with its sandbox on. Open Quillmere as "
            "your own user, or start it with QTWEBENGINE_DISABLE_SANDBOX=1 to run pages without the sandbox.");
    case PreviewEngineProblem::noSandbox:
        return QStringLiteral(
            "Qt WebEngine, which shows the preview, needs user namespaces for its sandbox, and this system does "
            "not allow them. Allow them for your user, or start Quillmere with QTWEBENGINE_DISABLE_SANDBOX=1 to "
            "run pages without the sandbox.");
    case PreviewEngineProblem::helperMissing:
        return QStringLiteral("Qt WebEngine’s helper program, QtWebEngineProcess, is missing. Install the package "
                              "libqt6webenginecore6-bin, then open the preview again.");
    }
    return {};
}

} // namespace quillmere::task
