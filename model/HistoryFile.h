#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A chat history file in the profile, private to its owner and written in
// one piece. An unreadable one is moved aside as "<name>.bad", never
// overwritten: the user may want it back.
void setHistoryAside(const QString &path);
void writeHistoryFile(const QString &path, const std::string &text);

// Drops all but the newest `kept` entries.
template <class Entry>
void keepNewest(std::vector<Entry> &entries, std::size_t kept)
{
    if (entries.size() > kept)
        entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(kept));
}

// The newest `kept` entries of the file at `path`: none when it is missing;
// none, and the file set aside, when it is larger than `limit` bytes or
// `decode` refuses it.
template <class Entry, class Decode>
std::vector<Entry> loadHistory(const QString &path, qint64 limit, std::size_t kept, Decode decode)
{
    QFile file(path);
    if (!file.exists())
        return {};
    std::optional<std::vector<Entry>> entries;
    if (file.size() <= limit && file.open(QIODevice::ReadOnly))
        entries = decode(file.read(limit));
    file.close();
    if (!entries) {
        setHistoryAside(path);
        return {};
    }
    keepNewest(*entries, kept);
    return std::move(*entries);
}

} // namespace quillmere
