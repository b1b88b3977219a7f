#pragma once

#include "workspace-service/Sqlite.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quillmere::workspace {

// Copies the write-ahead log back into the database on a thread of its own.
// SQLite otherwise does it inside whichever commit crosses the log's size
// limit, on the event loop: a flood of agent output then makes a request now
// and then wait for a whole checkpoint and its disk flushes. A passive
// checkpoint takes no lock that writers or readers wait on, so the loop's own
// commits go on meanwhile; the log still restarts once it is copied.
class WalCheckpointer
{
public:
    // `db` must outlive this; `path` is its file. `pages` is the log's size
    // (in pages) that asks for a checkpoint, SQLite's own default.
    WalCheckpointer(Database &db, const std::filesystem::path &path, int pages = 1000);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Checkpoints finished so far (for tests).
    int completed() const;

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pages);
    void run();

    Database &m_db;
    Database m_own;
    int m_pages;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;
};

} // namespace quillmere::workspace
