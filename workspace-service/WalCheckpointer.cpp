#include "workspace-service/WalCheckpointer.h"

#include "workspace-service/ServiceLog.h"

namespace quillmere::workspace {

WalCheckpointer::WalCheckpointer(Database &db, const std::filesystem::path &path, int pages)
    : m_db(db), m_own(Database::open(path)), m_pages(pages)
{
    // The hook replaces SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(m_db.handle(), &WalCheckpointer::onCommit, this);
    m_thread = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_hook(m_db.handle(), nullptr, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // With the hook gone, the loop's connection checkpoints again by itself.
    sqlite3_wal_autocheckpoint(m_db.handle(), m_pages);
}

int WalCheckpointer::completed() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

int WalCheckpointer::onCommit(void *self, sqlite3 *db, const char *schema, int pages)
{
    auto *checkpointer = static_cast<WalCheckpointer *>(self);
    // The log starts over only once a checkpoint has copied all of it; under
    // a steady stream of commits the thread's checkpoints never quite catch
    // up. Past four times the limit, this connection finishes the copy
    // itself between two of its transactions, as SQLite would have done at
    // the limit (busy, and so free, while the thread is at it).
    if (pages >= 4 * checkpointer->m_pages) {
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (pages >= checkpointer->m_pages) {
        {
            std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_wanted = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
        if (m_stopping)
            return;
        m_wanted = false;
        lock.unlock();
        int logged = 0;
        int copied = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(m_own.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        // Busy only means another checkpoint runs; the next commit asks again.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qCWarning(lcServiceStore, "checkpoint failed: %s", sqlite3_errstr(rc));
        lock.lock();
        if (rc == SQLITE_OK)
            ++m_completed;
    }
}

} // namespace quillmere::workspace
