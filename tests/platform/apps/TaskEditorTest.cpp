#include "platform/apps/TaskEditor.h"

#include "platform/apps/DesktopEntry.h"
#include "tests/platform/apps/ApplicationFolders.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DesktopEntry, ReadsTheEntryGroupWithEscapesAndTheLanguageByXdgOrder)
{
    const DesktopEntry entry = parseDesktopEntry("# comment\n"
                                                 "[Desktop Action new]\nName=Not this\n"
                                                 "[Desktop Entry]\n"
                                                 "Name=Editor\n"
                                                 "Name[sr]=sr\nName[sr@latin]=sr@latin\nName[sr_RS]=sr_RS\n"
                                                 "Name[de]=Bearbeiter\\sneu\\tdrei\\\\vier\n"
                                                 "Categories=Development;IDE;;\n"
                                                 "Hidden=true\n");
    const struct
    {
        const char *locale;
        const char *name;
    } cases[] = {
        {"sr_RS.UTF-8@latin", "sr_RS"},
        {"sr_ME@latin", "sr@latin"},
        {"sr_ME", "sr"},
        {"de_AT.UTF-8", "Bearbeiter neu drei\\vier"}, // control characters shown as spaces
        {"fr_FR", "Editor"},
        {"C", "Editor"},
        {"", "Editor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(entry.localized("Name", c.locale), QString::fromUtf8(c.name));
    }
    EXPECT_EQ(entry.list("Categories"), (QStringList{"Development", "IDE"}));
    EXPECT_TRUE(entry.hidden());

    QTemporaryDir dir;
    const QString big = dir.filePath("big.desktop");
    write(big, "[Desktop Entry]\nName=Big\n" + QByteArray(kDesktopEntryMaxBytes, '#'));
    EXPECT_FALSE(readDesktopEntry(big)) << "past the cap";
    EXPECT_FALSE(readDesktopEntry(dir.path())) << "not a regular file";
}

// A desktop entry a case installs: in the user's folder or the system's.
struct Entry
{
    bool inUser;
    const char *file;
    QByteArray lines;
};

class TaskEditorTest : public ApplicationFoldersTest
{
protected:
    void install(const QString &folder, const QString &file, const QByteArray &lines)
    {
        writeEntry(folder, file, lines);
    }

    TaskEditor::Environment environment(QString locale = {}) const
    {
        TaskEditor::Environment environment = TaskEditor::systemEnvironment();
        environment.applicationFolders = {user(), system()};
        environment.messagesLocale = std::move(locale);
        return environment;
    }

    FakeFileRevealer m_revealer;
};

TEST_F(TaskEditorTest, NamesTheFirstInstalledEditorOfTheListAsItsEntryNamesIt)
{
    const struct
    {
        std::vector<Entry> entries;
        const char *locale;
        const char *name;
        const char *why;
    } cases[] = {
        {{}, "", "", "none installed"},
        {{{false, "org.kde.kate.desktop", "Name=Kate"}, {false, "cursor.desktop", "Name=Cursor"}},
         "",
         "Cursor",
         "the list's order, not the folder's"},
        {{{false, "zed.desktop", "Name=Zed (community)"}}, "", "Zed (community)", "Zed's second file name"},
        {{{false, "zed.desktop", "Name=Zed (community)"}, {false, "dev.zed.Zed.desktop", "Name=Zed"}},
         "",
         "Zed",
         "Zed's own file first"},
        {{{false, "code.desktop", "Name=Visual Studio Code"}, {true, "code.desktop", "Name=My Code"}},
         "",
         "My Code",
         "the user's entry overrides the system's"},
        {{{false, "windsurf.desktop", "Name=Windsurf\nName[de]=Windsurf (deutsch)"}},
         "de_DE.UTF-8",
         "Windsurf (deutsch)",
         "the user's language"},
        {{{false, "sublime_text.desktop", "Name=Sublime.app Text.app"}},
         "",
         "Sublime Text",
         "every \".app\", in the middle too"},
        {{{false, "org.gnome.Builder.desktop", "Comment=no name"}}, "", "org.gnome.Builder", "only the last, unnamed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        clearFolders();
        for (const Entry &entry : c.entries)
            install(entry.inUser ? user() : system(), entry.file, entry.lines);
        EXPECT_EQ(TaskEditor(environment(c.locale), m_revealer).name(), QString::fromUtf8(c.name));
    }
}

// An entry whose program is gone, or that the user hid, is no installed
// editor: the next of the list takes its place, else Files, for the name and
// the open alike.
TEST_F(TaskEditorTest, AnEditorWhoseProgramIsGoneOrHiddenGivesWayToTheNext)
{
    const struct
    {
        std::vector<Entry> entries;
        const char *name;
        const char *why;
    } cases[] = {
        {{{false, "code.desktop", "Name=Code\nTryExec=code"}, {false, "cursor.desktop", "Name=Cursor"}},
         "Code",
         "its TryExec on PATH"},
        {{{false, "code.desktop", "Name=Code\nTryExec=/usr/bin/code"}}, "Code", "its TryExec at an absolute path"},
        {{{false, "code.desktop", "Name=Code\nTryExec=gone-code"}, {false, "cursor.desktop", "Name=Cursor"}},
         "Cursor",
         "its TryExec gone"},
        {{{false, "code.desktop", "Name=Code\nTryExec=/opt/gone/code"}}, "", "the only one gone: none"},
        {{{false, "code.desktop", "Name=Code\nHidden=true"}, {false, "cursor.desktop", "Name=Cursor"}},
         "Cursor",
         "hidden"},
        {{{false, "code.desktop", "Name=Code"}, {true, "code.desktop", "Name=Code\nHidden=true"}},
         "",
         "the user's hidden entry hides the system's"},
        {{{false, "dev.zed.Zed.desktop", "Name=Zed\nTryExec=gone-zed"}, {false, "zed.desktop", "Name=Zed (community)"}},
         "Zed (community)",
         "the same editor's other file"},
    };
    TaskEditor::Environment installed = environment();
    installed.findExecutable = [](const QString &name) {
        if (name == "gio" || name == "code" || name == "/usr/bin/code")
            return name.startsWith('/') ? name : QStringLiteral("/usr/bin/") + name;
        return QString();
    };
    std::vector<QStringList> started;
    installed.startDetached = [&](const QString &program, const QStringList &arguments) {
        started.push_back(QStringList{program} + arguments);
        return true;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        clearFolders();
        started.clear();
        m_revealer.revealed.clear();
        for (const Entry &entry : c.entries)
            install(entry.inUser ? user() : system(), entry.file, entry.lines);
        TaskEditor editor(installed, m_revealer);
        EXPECT_EQ(editor.name(), QString::fromUtf8(c.name));
        editor.open("/work/site");
        EXPECT_EQ(started.size() + m_revealer.revealed.size(), 1u);
        if (*c.name)
            EXPECT_EQ(started.size(), 1u) << "opened in the editor it names";
        else
            EXPECT_EQ(m_revealer.revealed, std::vector<QString>{"/work/site"}) << "shown in Files";
    }
}

TEST_F(TaskEditorTest, OpensTheFolderThroughGioOrShowsItInFiles)
{
    std::vector<QStringList> started;
    bool starts = true;
    TaskEditor::Environment recording = environment();
    recording.findExecutable = [](const QString &name) {
        return name == "gio" ? QStringLiteral("/usr/bin/gio") : QString();
    };
    recording.startDetached = [&](const QString &program, const QStringList &arguments) {
        started.push_back(QStringList{program} + arguments);
        return starts;
    };
    TaskEditor editor(recording, m_revealer);

    editor.open("/work/my project");
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(m_revealer.revealed, (std::vector<QString>{"/work/my project"})) << "no editor: shown in Files";

    install(system(), "cursor.desktop", "Name=Cursor");
    editor.open("/work/my project; rm -rf ~");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (QStringList{"/usr/bin/gio", "launch", QDir(system()).filePath("cursor.desktop"),
                                       "/work/my project; rm -rf ~"}));

    starts = false;
    editor.open("/work/other");
    EXPECT_EQ(m_revealer.revealed.back(), "/work/other") << "a launch that fails falls back to Files";
}

// The whole road through the real gio to the editor's program.
TEST_F(TaskEditorTest, TheEditorReceivesAnOddFolderAsOneArgument)
{
    if (QStandardPaths::findExecutable("gio").isEmpty())
        GTEST_SKIP() << "gio is not installed";
    const QString script = m_dir.filePath("record-editor");
    const QString record = m_dir.filePath("arguments");
    write(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" "
                      + QFile::encodeName(record) + "\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    install(system(), "code.desktop", "Name=Recorder\nExec=" + QFile::encodeName(script) + " %F");

    const QString odd = QStringLiteral("-my 'odd' \"folder\" \\ two");
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(odd));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path()); // given as a relative name, it would start with "-"
    TaskEditor(environment(), m_revealer).open(odd);
    QDir::setCurrent(previous);

    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(record); }));
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), QDir(m_dir.path()).filePath(odd) + "\n");
    EXPECT_TRUE(m_revealer.revealed.empty());
}

// A file manager on a private session bus, answering ShowItems.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

TEST_F(TaskEditorTest, WithoutAnEditorTheFolderReachesTheFileManager)
{
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }));
    const QByteArray address = bus.readLine().trimmed();
    // The revealer uses the session bus: it must be this one, set before
    // anything in this program connects to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        QDBusConnection manager = QDBusConnection::connectToBus(QString::fromUtf8(address), "fake-file-manager");
        ASSERT_TRUE(manager.isConnected());
        FakeFileManager fake;
        ASSERT_TRUE(manager.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(manager.registerService("org.freedesktop.FileManager1"));

        FileManagerRevealer revealer;
        const QString folder = m_dir.filePath("a task's folder");
        TaskEditor(environment(), revealer).open(folder);
        ASSERT_TRUE(test::waitUntil([&] { return !fake.shown.isEmpty(); }));
        EXPECT_EQ(fake.shown, QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
    }
    QDBusConnection::disconnectFromBus("fake-file-manager");
    bus.terminate();
    bus.waitForFinished();
}

} // namespace
} // namespace quillmere::platform

#include "TaskEditorTest.moc"
