#pragma once

#include "platform/apps/ApplicationLauncher.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere::platform {

// Linux has no bundle identifiers: the Terminal's stands for the user's
// terminal emulator (the first of platform/terminals' order that starts), the others for an installed XDG desktop entry, started
// through `gio launch`. Nothing passes through a shell.
class DesktopApplicationLauncher : public ApplicationLauncher
{
public:
    // Where applications are looked for; tests give their own.
    struct Environment
    {
        QStringList applicationFolders;                         // the XDG "applications" folders
        std::function<QString(const QString &)> findExecutable; // a program's path on PATH, or empty
        QString terminal;                                       // $TERMINAL
    };

    // A program and its arguments.
    struct Command
    {
        QString program;
        QStringList arguments;
        friend bool operator==(const Command &, const Command &) = default;
    };

    DesktopApplicationLauncher();
    explicit DesktopApplicationLauncher(Environment environment);

    QCoro::Task<LaunchOutcome> open(QString appIdentifier) override;
    bool isInstalled(const QString &appIdentifier) const override { return resolve(appIdentifier).has_value(); }

    // What opening the identifier runs; none when nothing is installed for it.
    std::optional<Command> resolve(const QString &appIdentifier) const;

private:
    QCoro::Task<LaunchOutcome> openTerminal();
    // The user's terminals that are installed, in the order to try them.
    std::vector<Command> terminals() const;
    std::optional<QString> desktopEntry(const QString &appIdentifier) const;
    // The first installed entry of the TerminalEmulator category.
    std::optional<QString> terminalEntry() const;

    Environment m_environment;
};

} // namespace quillmere::platform
