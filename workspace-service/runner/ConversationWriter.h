#pragma once

#include "workspace-service/runner/ConversationStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quillmere::workspace {

class Database;

// Turns a stream of event updates into few writes. Updates of one event
// between two writes become one row write; writes go out every `interval`
// (or at once when asked), in slices of one transaction each.
//
// The slices are committed on a thread of the writer's own, through its own
// connection, so a flood of agent output never holds up the requests waiting
// on the event loop: their reads see the last commit, and their writes wait
// for two slices at most (the loop hands over no more while it waits). What
// comes while the thread writes gathers into the next slice, in the order it
// came; once that is full it waits with the thread too, so the thread goes on
// while the loop answers a request. A partial one waits for the thread to be
// free: commits stay as large as what gathers. A database with no file (in
// memory) cannot be shared that way and is written on the loop.
class ConversationWriter : public QObject
{
public:
    using Written = std::function<void(const std::set<std::string> &taskIds)>;

    ConversationWriter(Database &db, Written written,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(250), std::size_t slice = 512,
                       QObject *parent = nullptr);
    ~ConversationWriter() override;

    // Queues the event; a later update of the same id replaces its text but
    // keeps its place and its first `createdAt`.
    void put(EventWrite event);
    // Forgets what is queued for these runs (they are gone).
    void discardRuns(const std::set<std::string> &runIds);
    // Writes at the next turn of the event loop rather than after the interval.
    void flushSoon();
    // Writes everything queued, now, and returns once it is stored.
    void flushAll();
    // Calls `done` once everything queued so far is written: at once when
    // nothing waits, otherwise after the slice that writes the last of it, so
    // a run that ends behind a long backlog never writes it in one go. Events
    // queued later do not hold it back. Dropped when `context` goes first.
    void whenWritten(QObject *context, std::function<void()> done);
    // Queued or being written.
    std::size_t pending() const { return m_order.size() + m_sentEvents; }
    // The bytes of their texts: a few large rows weigh as much as many small ones.
    std::size_t pendingBytes() const { return m_queuedBytes + m_sentBytes; }
    // What the writes the event loop starts run inside (so a store failure
    // never escapes into Qt's loop).
    void setGuard(std::function<void(const std::function<void()> &)> guard) { m_guard = std::move(guard); }

private:
    struct Queued
    {
        std::uint64_t ticket;
        std::string id;
    };
    struct Waiter
    {
        std::uint64_t ticket;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    // One transaction's worth, and what came of it.
    struct Slice
    {
        // The ticket of its first event.
        std::uint64_t first = 0;
        std::vector<EventRow> events;
        std::size_t bytes = 0;
        std::set<std::string> tasks;
        std::optional<StoreError> failure;
    };

    void guard(const std::function<void()> &work);
    void flushSlice();
    Slice takeSlice(std::size_t count);
    void send(Slice slice);
    // Hands the thread what waits: a slice when it has none, and a full one
    // next to it.
    void feed();
    // Applies what the thread finished: the "written" news, the waiters, the
    // next slice.
    void takeWritten();
    void settle(Slice slice);
    void callWaiters();
    void writerThread();
    void writeSlice(Database &db, Slice &slice);
    // One row of a slice, through m_upsert.
    void upsertRow(Database &db, const EventRow &row);

    Database &m_db;
    Written m_written;
    std::function<void(const std::function<void()> &)> m_guard;
    std::size_t m_slice;
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    std::deque<Queued> m_order;
    std::unordered_map<std::string, EventWrite> m_events;
    std::uint64_t m_lastTicket = 0;
    std::deque<Waiter> m_waiters;

    // The slices with the thread, oldest first: each one's first ticket and
    // its size.
    struct Sent
    {
        std::uint64_t first;
        std::size_t events;
        std::size_t bytes;
    };
    static constexpr std::size_t kMaxSent = 2;
    std::deque<Sent> m_sent;
    std::size_t m_sentEvents = 0;
    std::size_t m_sentBytes = 0;
    std::size_t m_queuedBytes = 0;

    // Shared with the thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<Slice> m_jobs;
    std::deque<Slice> m_done;
    bool m_stopping = false;
    std::unique_ptr<Database> m_own;
    // The slices' upsert, on whichever connection writes them (the thread's
    // own, or the loop's when there is none); finalized before m_own closes.
    StatementHandle m_upsert;
    std::thread m_thread;
};

} // namespace quillmere::workspace
