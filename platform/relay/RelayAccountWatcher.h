#pragma once

#include "platform/relay/RelayAccount.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <optional>

namespace quillmere::relay {

// Tells when the relay account changed under the computer: saved with
// another server, database, user, account or key generation, here or by
// another process. The phone host connects it to the relay's account
// invalidation, as it does with every account notice.
class RelayAccountWatcher : public QObject
{
    Q_OBJECT

public:
    explicit RelayAccountWatcher(const RelayAccountStore &store, QObject *parent = nullptr);

    // Reads the settings again now (after a save in this process).
    void recheck();

signals:
    void accountChanged();

private:
    void watch();

    const RelayAccountStore &m_store;
    QFileSystemWatcher m_watcher;
    std::optional<RelayAccountSettings> m_last;
};

} // namespace quillmere::relay
