#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quillmere::platform {

// A terminal emulator, and how it is told to run a command in a folder.
struct TerminalEmulator
{
    enum class Style { dashE, gnome, konsole, xfce, kitty, alacritty, foot };

    QString program; // a name looked up on the PATH, or a path
    Style style = Style::dashE;

    // The arguments that run `command` with `folder` as its working folder;
    // none for an empty command (the user's shell). Start the program with
    // `folder` as its working directory too: some take no option for it.
    QStringList arguments(const QString &folder, const QStringList &command) const;

    friend bool operator==(const TerminalEmulator &, const TerminalEmulator &) = default;
};

// The terminals to try, in order: the user's $TERMINAL (one program name or
// path, never split into words), Debian's x-terminal-emulator, then
// gnome-terminal, konsole, xfce4-terminal, kitty, alacritty, foot and xterm.
// Start the first that is installed, and the next when one fails to start.
// A $TERMINAL that is not one of these takes its command after "-e", as
// x-terminal-emulator and xterm do.
std::vector<TerminalEmulator> terminalEmulators(const QString &userTerminal);

} // namespace quillmere::platform
