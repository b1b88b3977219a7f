#include "platform/relay/RelayAccountWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere::relay {

RelayAccountWatcher::RelayAccountWatcher(const RelayAccountStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_last(store.settingsWithoutPin())
{
    // Settings are replaced by a rename, which ends a watch on the file: the
    // folder is watched too, and the file again after each change.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &RelayAccountWatcher::recheck);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RelayAccountWatcher::recheck);
    watch();
}

void RelayAccountWatcher::watch()
{
    const QFileInfo file(m_store.settingsFile());
    QDir().mkpath(file.absolutePath());
    if (!m_watcher.directories().contains(file.absolutePath()))
        m_watcher.addPath(file.absolutePath());
    if (file.exists() && !m_watcher.files().contains(file.absoluteFilePath()))
        m_watcher.addPath(file.absoluteFilePath());
}

void RelayAccountWatcher::recheck()
{
    watch();
    // The pin alone does not change which account is served.
    auto now = m_store.settingsWithoutPin();
    const auto identity = [](const std::optional<RelayAccountSettings> &s) {
        return s ? std::optional(std::tuple(s->backend, s->server, s->database, s->user, s->account, s->generation))
                 : std::nullopt;
    };
    if (identity(now) == identity(m_last)) {
        m_last = std::move(now);
        return;
    }
    m_last = std::move(now);
    emit accountChanged();
}

} // namespace quillmere::relay

#include "moc_RelayAccountWatcher.cpp"
