#pragma once

#include "platform/apps/FileRevealer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere::platform {

// The user's code editor for a task's folder: the first installed of a fixed
// list of known editors, found by their desktop files (not hidden, their
// TryExec program there) and started with
// `gio launch <desktop file> <folder>`. Without one, the folder is shown in
// the file manager. Nothing passes through a shell.
class TaskEditor
{
public:
    // One editor: the desktop file names it is installed under, the usual
    // one first.
    using Known = std::vector<QString>;
    // In order of preference.
    static const std::vector<Known> &knownEditors();

    struct Environment
    {
        QStringList applicationFolders;                         // the XDG "applications" folders
        QString messagesLocale;                                 // the language names are read in
        std::function<QString(const QString &)> findExecutable; // a program on PATH, or empty
        // Starts a program detached; false when it could not be started.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    };
    static Environment systemEnvironment();

    TaskEditor(Environment environment, FileRevealer &revealer);

    // The installed editor's name, as its desktop entry gives it in the
    // user's language; empty when none is installed. Looked up anew on every
    // call, so an editor installed meanwhile counts.
    QString name() const;
    // Opens the folder in the editor, or shows it in Files.
    void open(const QString &folder);

private:
    std::optional<QString> installed() const; // the first installed editor's desktop file
    std::optional<QString> entryOf(const QString &desktopFile) const;

    Environment m_environment;
    FileRevealer &m_revealer;
};

} // namespace quillmere::platform
