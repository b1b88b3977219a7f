#include "platform/apps/TaskEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillmere::platform {

const std::vector<TaskEditor::Known> &TaskEditor::knownEditors()
{
    static const std::vector<Known> editors{
        {QStringLiteral("Visual Studio Code"), QStringLiteral("code.desktop")},
        {QStringLiteral("Cursor"), QStringLiteral("cursor.desktop")},
        {QStringLiteral("VSCodium"), QStringLiteral("codium.desktop")},
        {QStringLiteral("Zed"), QStringLiteral("dev.zed.Zed.desktop")},
        {QStringLiteral("Sublime Text"), QStringLiteral("sublime_text.desktop")},
        {QStringLiteral("Kate"), QStringLiteral("org.kde.kate.desktop")},
        {QStringLiteral("Builder"), QStringLiteral("org.gnome.Builder.desktop")},
    };
    return editors;
}

TaskEditor::TaskEditor(FileRevealer &revealer)
    : TaskEditor(Environment{.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
                             .findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); },
                             .startDetached =
                                 [](const QString &program, const QStringList &arguments) {
                                     return QProcess::startDetached(program, arguments, QDir::homePath());
                                 }},
                 revealer)
{
}

TaskEditor::TaskEditor(Environment environment, FileRevealer &revealer)
    : m_environment(std::move(environment)), m_revealer(revealer)
{
}

std::optional<std::pair<TaskEditor::Known, QString>> TaskEditor::installed() const
{
    for (const Known &editor : knownEditors())
        for (const QString &folder : m_environment.applicationFolders) {
            const QFileInfo file(QDir(folder).filePath(editor.desktopFile));
            if (file.isFile())
                return std::pair{editor, file.absoluteFilePath()};
        }
    return std::nullopt;
}

QString TaskEditor::name() const
{
    const auto editor = installed();
    return editor ? editor->first.name : QString();
}

void TaskEditor::open(const QString &folder)
{
    const auto editor = installed();
    const QString gio = m_environment.findExecutable(QStringLiteral("gio"));
    // The folder is an argument of its own: a name with spaces or dashes
    // stays one path.
    if (editor && !gio.isEmpty()
        && m_environment.startDetached(gio, {QStringLiteral("launch"), editor->second, folder}))
        return;
    m_revealer.reveal(folder);
}

} // namespace quillmere::platform
