#include "platform/apps/TaskEditor.h"

#include "platform/apps/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillmere::platform {

const std::vector<TaskEditor::Known> &TaskEditor::knownEditors()
{
    // Visual Studio Code, Cursor, Zed, Windsurf and Sublime Text in that
    // order; then, where the other platform's own IDE stands last, VSCodium
    // and the desktops' own editors, Kate and Builder.
    static const std::vector<Known> editors{
        {QStringLiteral("code.desktop")},
        {QStringLiteral("cursor.desktop")},
        {QStringLiteral("dev.zed.Zed.desktop"), QStringLiteral("zed.desktop")},
        {QStringLiteral("windsurf.desktop")},
        {QStringLiteral("sublime_text.desktop")},
        {QStringLiteral("codium.desktop")},
        {QStringLiteral("org.kde.kate.desktop")},
        {QStringLiteral("org.gnome.Builder.desktop")},
    };
    return editors;
}

TaskEditor::Environment TaskEditor::systemEnvironment()
{
    return {.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
            .messagesLocale = platform::messagesLocale(),
            .findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); },
            .startDetached =
                [](const QString &program, const QStringList &arguments) {
                    return QProcess::startDetached(program, arguments, QDir::homePath());
                }};
}

TaskEditor::TaskEditor(Environment environment, FileRevealer &revealer)
    : m_environment(std::move(environment)), m_revealer(revealer)
{
}

std::optional<QString> TaskEditor::installed() const
{
    for (const Known &editor : knownEditors())
        for (const QString &desktopFile : editor)
            if (std::optional<QString> path = entryOf(desktopFile))
                return path;
    return std::nullopt;
}

// The entry the desktop uses under that name is the first folder's, which
// hides the same name further down; one that is hidden, unreadable or names
// a TryExec program that is gone is no installed editor, so the next of the
// list (or Files) takes its place.
std::optional<QString> TaskEditor::entryOf(const QString &desktopFile) const
{
    for (const QString &folder : m_environment.applicationFolders) {
        const QFileInfo file(QDir(folder).filePath(desktopFile));
        if (!file.isFile())
            continue;
        const std::optional<DesktopEntry> entry = readDesktopEntry(file.absoluteFilePath());
        if (!entry || !entry->installed(m_environment.findExecutable))
            return std::nullopt;
        return file.absoluteFilePath();
    }
    return std::nullopt;
}

QString TaskEditor::name() const
{
    const std::optional<QString> path = installed();
    if (!path)
        return {};
    const std::optional<DesktopEntry> entry = readDesktopEntry(*path);
    QString name = entry ? entry->localized(QStringLiteral("Name"), m_environment.messagesLocale) : QString();
    // An entry without a name is shown under its file's, as a file manager shows it.
    if (name.trimmed().isEmpty())
        name = QFileInfo(*path).completeBaseName();
    return name.remove(QStringLiteral(".app"));
}

void TaskEditor::open(const QString &folder)
{
    const std::optional<QString> editor = installed();
    const QString gio = m_environment.findExecutable(QStringLiteral("gio"));
    // The folder is an argument of its own, made absolute so that a name
    // starting with "-" is never read as an option.
    const QString path = QFileInfo(folder).absoluteFilePath();
    if (editor && !gio.isEmpty() && m_environment.startDetached(gio, {QStringLiteral("launch"), *editor, path}))
        return;
    m_revealer.reveal(folder);
}

} // namespace quillmere::platform
