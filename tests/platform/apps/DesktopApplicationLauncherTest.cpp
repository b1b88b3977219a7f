#include "platform/apps/DesktopApplicationLauncher.h"

#include "tests/platform/apps/ApplicationFolders.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

using Command = DesktopApplicationLauncher::Command;

class DesktopLauncherTest : public ApplicationFoldersTest
{
protected:
    QString entry(const QString &folder, const QString &name, const QByteArray &more = {})
    {
        return writeEntry(folder, name, "Name=App\n" + more);
    }

    // `programs` maps a program name to its path; others are not on PATH.
    DesktopApplicationLauncher launcher(std::map<QString, QString> programs, QString terminal = {}) const
    {
        return DesktopApplicationLauncher(
            DesktopApplicationLauncher::Environment{.applicationFolders = {user(), system()},
                                                    .findExecutable =
                                                        [programs](const QString &name) {
                                                            const auto it = programs.find(name);
                                                            return it == programs.end() ? QString() : it->second;
                                                        },
                                                    .terminal = std::move(terminal)});
    }
};

TEST_F(DesktopLauncherTest, TheTerminalIsTheUsersChoiceThenTheSystemsThenAnInstalledEmulator)
{
    const struct
    {
        std::map<QString, QString> programs;
        QString terminal;
        std::optional<QString> expected;
        const char *why;
    } cases[] = {
        {{{"x-terminal-emulator", "/usr/bin/x-terminal-emulator"}, {"kitty", "/usr/bin/kitty"}},
         "kitty",
         "/usr/bin/kitty",
         "$TERMINAL wins"},
        {{{"x-terminal-emulator", "/usr/bin/x-terminal-emulator"}, {"xterm", "/usr/bin/xterm"}},
         {},
         "/usr/bin/x-terminal-emulator",
         "then Debian's alternative"},
        {{{"xterm", "/usr/bin/xterm"}, {"konsole", "/usr/bin/konsole"}}, {}, "/usr/bin/konsole", "then the known ones"},
        {{{"mine", "/usr/bin/mine"}}, "mine --flag", std::nullopt, "$TERMINAL is one name, not words"},
        {{}, {}, std::nullopt, "no terminal at all"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto command = launcher(c.programs, c.terminal).resolve(QStringLiteral("com.apple.Terminal"));
        if (c.expected)
            EXPECT_EQ(command, (Command{.program = *c.expected, .arguments = {}}));
        else
            EXPECT_FALSE(command);
    }

    // Last, the first installed terminal emulator's entry, through gio.
    const std::map<QString, QString> gio{{"gio", "/usr/bin/gio"}};
    entry(user(), QStringLiteral("a-editor.desktop"), "Categories=Utility;TextEditor;\n");
    entry(user(), QStringLiteral("b-hidden.desktop"), "Categories=System;TerminalEmulator;\nHidden=true\n");
    entry(user(), QStringLiteral("c-other.desktop"), "[Desktop Action x]\nCategories=TerminalEmulator;\n");
    const QString foot = entry(system(), QStringLiteral("foot.desktop"), "Categories=System;TerminalEmulator;\n");
    EXPECT_EQ(launcher(gio).resolve(QStringLiteral("com.apple.Terminal")),
              (Command{.program = "/usr/bin/gio", .arguments = {"launch", foot}}));
}

TEST_F(DesktopLauncherTest, DesktopEntriesAreFoundByNameAndLaunchedThroughGio)
{
    const std::map<QString, QString> gio{{"gio", "/usr/bin/gio"}};
    EXPECT_FALSE(launcher(gio).resolve(QStringLiteral("com.openai.codex")));

    const QString community = entry(system(), QStringLiteral("codex.desktop"));
    EXPECT_EQ(launcher(gio).resolve(QStringLiteral("com.openai.codex")),
              (Command{.program = "/usr/bin/gio", .arguments = {"launch", community}}));
    // The reverse-DNS name comes first, in whichever folder it is.
    const QString named = entry(system(), QStringLiteral("com.openai.codex.desktop"));
    EXPECT_EQ(launcher(gio).resolve(QStringLiteral("com.openai.codex"))->arguments.last(), named);
    // The user's folder comes before the system's for the same name.
    const QString own = entry(user(), QStringLiteral("com.openai.codex.desktop"));
    EXPECT_EQ(launcher(gio).resolve(QStringLiteral("com.openai.codex"))->arguments.last(), own);

    entry(user(), QStringLiteral("claude-desktop.desktop"));
    EXPECT_TRUE(launcher(gio).resolve(QStringLiteral("com.anthropic.claudefordesktop")));
    EXPECT_FALSE(launcher(gio).resolve(QStringLiteral("com.example.unknown")));
}

LaunchOutcome openNow(DesktopApplicationLauncher &launcher, const QString &identifier)
{
    std::optional<LaunchOutcome> outcome;
    EXPECT_FALSE(quillmere::test::run(launcher.open(identifier), outcome));
    return outcome.value_or(LaunchOutcome{});
}

TEST_F(DesktopLauncherTest, OpeningReportsMissingAppsAndFailedLaunches)
{
    auto none = launcher({});
    EXPECT_EQ(openNow(none, QStringLiteral("com.openai.codex")).kind, LaunchOutcome::Kind::notInstalled);

    entry(user(), QStringLiteral("codex.desktop"));
    // The entry exists but nothing can start it.
    EXPECT_EQ(openNow(none, QStringLiteral("com.openai.codex")).kind, LaunchOutcome::Kind::failed);
    // A launcher that exits with an error reports its message.
    auto failing = launcher({{"gio", "/bin/false"}});
    EXPECT_EQ(openNow(failing, QStringLiteral("com.openai.codex")).kind, LaunchOutcome::Kind::failed);
    auto working = launcher({{"gio", "/bin/true"}});
    EXPECT_EQ(openNow(working, QStringLiteral("com.openai.codex")).kind, LaunchOutcome::Kind::opened);
}

TEST_F(DesktopLauncherTest, ATerminalThatDoesNotStartMakesWayForTheNext)
{
    const QString missing = m_dir.filePath(QStringLiteral("gone/terminal"));
    auto broken = launcher({{"mine", missing}}, QStringLiteral("mine"));
    EXPECT_EQ(openNow(broken, QStringLiteral("com.apple.Terminal")).kind, LaunchOutcome::Kind::failed);
    auto next = launcher({{"mine", missing}, {"xterm", "/bin/true"}}, QStringLiteral("mine"));
    EXPECT_EQ(openNow(next, QStringLiteral("com.apple.Terminal")).kind, LaunchOutcome::Kind::opened);
}

} // namespace
} // namespace quillmere::platform
