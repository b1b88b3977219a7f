#include "platform/terminals/TerminalEmulators.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace quillmere::platform {

namespace {

using Style = TerminalEmulator::Style;

struct Known
{
    const char *program;
    Style style;
};

constexpr std::array<Known, 8> kKnown{{
    {"x-terminal-emulator", Style::dashE},
    {"gnome-terminal", Style::gnome},
    {"konsole", Style::konsole},
    {"xfce4-terminal", Style::xfce},
    {"kitty", Style::kitty},
    {"alacritty", Style::alacritty},
    {"foot", Style::foot},
    {"xterm", Style::dashE},
}};

} // namespace

QStringList TerminalEmulator::arguments(const QString &folder, const QStringList &command) const
{
    if (command.isEmpty())
        return {};
    switch (style) {
    case Style::dashE:
        return QStringList{QStringLiteral("-e")} + command;
    case Style::gnome:
        return QStringList{QStringLiteral("--working-directory=") + folder, QStringLiteral("--")} + command;
    case Style::konsole:
        return QStringList{QStringLiteral("--workdir"), folder, QStringLiteral("-e")} + command;
    case Style::xfce:
        // -x takes the rest as the command; its -e would take one string to split.
        return QStringList{QStringLiteral("--working-directory=") + folder, QStringLiteral("-x")} + command;
    case Style::kitty:
        return QStringList{QStringLiteral("--directory"), folder} + command;
    case Style::alacritty:
        return QStringList{QStringLiteral("--working-directory"), folder, QStringLiteral("-e")} + command;
    case Style::foot:
        return QStringList{QStringLiteral("--working-directory=") + folder} + command;
    }
    return {};
}

std::vector<TerminalEmulator> terminalEmulators(const QString &userTerminal)
{
    std::vector<TerminalEmulator> out;
    if (!userTerminal.isEmpty()) {
        // A known terminal named by the user keeps its own way of taking a command.
        const QString name = QFileInfo(userTerminal).fileName();
        const auto known = std::find_if(kKnown.begin(), kKnown.end(),
                                        [&](const Known &k) { return name == QLatin1String(k.program); });
        out.push_back({.program = userTerminal, .style = known == kKnown.end() ? Style::dashE : known->style});
    }
    for (const Known &k : kKnown)
        if (userTerminal != QLatin1String(k.program))
            out.push_back({.program = QString::fromLatin1(k.program), .style = k.style});
    return out;
}

} // namespace quillmere::platform
