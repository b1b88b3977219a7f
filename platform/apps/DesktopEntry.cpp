#include "platform/apps/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>

namespace quillmere::platform {

namespace {

// The escapes a desktop file's string values may hold; any other backslash
// stays as written. Control characters become spaces: a value is shown on
// one line.
QString unescaped(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw[i];
        if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            const QChar next = raw[i + 1];
            const int known = QStringLiteral("sntr\\").indexOf(next);
            if (known >= 0) {
                c = QStringLiteral(" \n\t\r\\")[known];
                ++i;
            }
        }
        out += c.category() == QChar::Other_Control ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

// The keys to try for a locale, most specific first, by the XDG order:
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
QStringList localeKeys(const QString &key, const QString &locale)
{
    QString name = locale;
    QString modifier;
    if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = name.mid(at + 1);
        name.truncate(at);
    }
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    QString country;
    if (const qsizetype under = name.indexOf(QLatin1Char('_')); under >= 0) {
        country = name.mid(under + 1);
        name.truncate(under);
    }
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return {};
    const auto tagged = [&key](const QString &tag) { return key + QLatin1Char('[') + tag + QLatin1Char(']'); };
    QStringList keys;
    if (!country.isEmpty() && !modifier.isEmpty())
        keys << tagged(name + QLatin1Char('_') + country + QLatin1Char('@') + modifier);
    if (!country.isEmpty())
        keys << tagged(name + QLatin1Char('_') + country);
    if (!modifier.isEmpty())
        keys << tagged(name + QLatin1Char('@') + modifier);
    keys << tagged(name);
    return keys;
}

} // namespace

QString DesktopEntry::localized(const QString &key, const QString &messagesLocale) const
{
    for (const QString &candidate : localeKeys(key, messagesLocale))
        if (const auto it = values.find(candidate); it != values.end())
            return it->second;
    const auto it = values.find(key);
    return it == values.end() ? QString() : it->second;
}

QStringList DesktopEntry::list(const QString &key) const
{
    const auto it = values.find(key);
    return it == values.end() ? QStringList() : it->second.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

bool DesktopEntry::hidden() const
{
    const auto it = values.find(QStringLiteral("Hidden"));
    return it != values.end() && it->second == QLatin1String("true");
}

bool DesktopEntry::installed(const std::function<QString(const QString &)> &findExecutable) const
{
    if (hidden())
        return false;
    const auto it = values.find(QStringLiteral("TryExec"));
    if (it == values.end() || it->second.trimmed().isEmpty())
        return true;
    return !findExecutable(it->second.trimmed()).isEmpty();
}

DesktopEntry parseDesktopEntry(const QByteArray &text)
{
    DesktopEntry entry;
    bool inEntry = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || equals <= 0 || line.size() - equals - 1 > kDesktopEntryMaxValue)
            continue;
        entry.values.try_emplace(line.left(equals).trimmed(), unescaped(line.mid(equals + 1).trimmed()));
    }
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const QString &path)
{
    // Opening a FIFO would wait for a writer: only regular files are read.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the cap tells a file at the cap from a longer one.
    const QByteArray bytes = file.read(kDesktopEntryMaxBytes + 1);
    if (bytes.size() > kDesktopEntryMaxBytes)
        return std::nullopt;
    return parseDesktopEntry(bytes);
}

QString messagesLocale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace quillmere::platform
