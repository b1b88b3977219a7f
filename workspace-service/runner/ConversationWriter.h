#pragma once

#include "workspace-service/runner/ConversationStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

namespace quillmere::workspace {

class Database;

// Turns a stream of event updates into few writes. Updates of one event
// between two writes become one row write; writes go out every `interval`
// (or at once when asked), in slices of one transaction each, so a flood of
// agent output never holds up the requests waiting beside it.
class ConversationWriter : public QObject
{
public:
    using Written = std::function<void(const std::set<std::string> &taskIds)>;

    ConversationWriter(Database &db, Written written,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(250), std::size_t slice = 64,
                       QObject *parent = nullptr);

    // Queues the event; a later update of the same id replaces its text but
    // keeps its place and its first `createdAt`.
    void put(EventWrite event);
    // Forgets what is queued for these runs (they are gone).
    void discardRuns(const std::set<std::string> &runIds);
    // Writes at the next turn of the event loop rather than after the interval.
    void flushSoon();
    // Writes everything queued, now.
    void flushAll();
    // Calls `done` once everything queued so far is written: at once when
    // nothing waits, otherwise after the slice that writes the last of it, so
    // a run that ends behind a long backlog never writes it in one go. Events
    // queued later do not hold it back. Dropped when `context` goes first.
    void whenWritten(QObject *context, std::function<void()> done);
    std::size_t pending() const { return m_order.size(); }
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

    void flushSlice();
    void writeBatch(std::size_t count);
    void callWaiters();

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
};

} // namespace quillmere::workspace
