#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::task {

// What decides whether Qt WebEngine can start in this process. It must be
// known before the first web view is made: where Chromium cannot start (as
// root with its sandbox on, without a sandbox it can use, without its helper
// program) it ends the whole process itself, with no way to catch it.
struct PreviewEngineSetting
{
    bool root = false;
    // QTWEBENGINE_DISABLE_SANDBOX is set: whatever its value, even empty,
    // the engine then runs without its sandbox.
    bool disableSandboxSet = false;
    QStringList arguments;   // the application's own
    QString chromiumFlags;   // QTWEBENGINE_CHROMIUM_FLAGS
    bool helperFound = true; // QtWebEngineProcess is where the engine looks for it
    // This process may make user namespaces: the only sandbox the engine
    // uses here (it turns the setuid one off).
    bool userNamespaces = true;

    // This process as it stands.
    static PreviewEngineSetting current();
};

enum class PreviewEngineProblem { rootWithSandbox, noSandbox, helperMissing };

// Whether the sandbox is off: the variable set, or "--no-sandbox" among the
// application's arguments or the Chromium flags.
bool sandboxDisabled(const PreviewEngineSetting &setting);
// None when the engine can start.
std::optional<PreviewEngineProblem> previewEngineProblem(const PreviewEngineSetting &setting);

// The notice the Preview tab shows in place of the page: a title and what
// to do.
QString previewProblemTitle(PreviewEngineProblem problem);
QString previewProblemMessage(PreviewEngineProblem problem);

} // namespace quillmere::task
