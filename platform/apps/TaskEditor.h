#pragma once

#include "platform/apps/FileRevealer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere::platform {

// The user's code editor for a task's folder: the first installed of a fixed
// list of known editors, found by their desktop files and started with
// `gio launch <desktop file> <folder>`. Without one, the folder is shown in
// the file manager. Nothing passes through a shell.
class TaskEditor
{
public:
    struct Known
    {
        QString name;        // as the footer's help text says it
        QString desktopFile; // the XDG desktop file name
    };
    // In order of preference.
    static const std::vector<Known> &knownEditors();

    struct Environment
    {
        QStringList applicationFolders;                         // the XDG "applications" folders
        std::function<QString(const QString &)> findExecutable; // a program on PATH, or empty
        // Starts a program detached; false when it could not be started.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    };

    explicit TaskEditor(FileRevealer &revealer);
    TaskEditor(Environment environment, FileRevealer &revealer);

    // The installed editor's name; empty when none is installed.
    QString name() const;
    // Opens the folder in the editor, or shows it in Files.
    void open(const QString &folder);

private:
    std::optional<std::pair<Known, QString>> installed() const; // the editor and its desktop file's path

    Environment m_environment;
    FileRevealer &m_revealer;
};

} // namespace quillmere::platform
