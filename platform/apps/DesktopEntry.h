#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace quillmere::platform {

// The [Desktop Entry] group of an XDG desktop file. Whoever can write to an
// applications folder writes these, so a file is read up to a cap and its
// values are text, never run.
struct DesktopEntry
{
    // Keys as written ("Name[de]" is its own key), values unescaped.
    std::map<QString, QString> values;

    // The key's value in the language of `messagesLocale` (a POSIX locale
    // name such as "sr_RS.UTF-8@latin"), by the XDG matching order; else the
    // key's own value; else empty.
    QString localized(const QString &key, const QString &messagesLocale) const;
    // A list value such as Categories (";"-separated, empty items dropped).
    QStringList list(const QString &key) const;
    bool hidden() const;
    // Whether the application is there to start: not hidden, and the program
    // its TryExec names, if any, found by `findExecutable` (a name on PATH or
    // an absolute path; empty when there is none). Nothing is run.
    bool installed(const std::function<QString(const QString &)> &findExecutable) const;
};

inline constexpr qsizetype kDesktopEntryMaxBytes = 64 * 1024;
inline constexpr qsizetype kDesktopEntryMaxValue = 1024;

// Whatever parses is kept: an unreadable line or one past the value cap is
// skipped, as a desktop environment skips it.
DesktopEntry parseDesktopEntry(const QByteArray &text);
// None when the file cannot be read or is larger than the cap.
std::optional<DesktopEntry> readDesktopEntry(const QString &path);

// The locale messages are shown in: LC_ALL, else LC_MESSAGES, else LANG.
QString messagesLocale();

} // namespace quillmere::platform
