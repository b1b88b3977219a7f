#include "workspace-service/runner/ConversationWriter.h"

#include "workspace-service/Sqlite.h"

namespace quillmere::workspace {

ConversationWriter::ConversationWriter(Database &db, Written written, std::chrono::milliseconds interval,
                                       std::size_t slice, QObject *parent)
    : QObject(parent), m_db(db), m_written(std::move(written)), m_slice(slice), m_interval(interval)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_guard)
            m_guard([this] { flushSlice(); });
        else
            flushSlice();
    });
}

void ConversationWriter::put(EventWrite event)
{
    const auto it = m_events.find(event.id);
    if (it != m_events.end()) {
        event.createdAt = std::move(it->second.createdAt);
        it->second = std::move(event);
    } else {
        m_order.push_back({++m_lastTicket, event.id});
        m_events.emplace(event.id, std::move(event));
    }
    // start(0) below sets the timer's interval too: the wait is named each time.
    if (!m_timer.isActive())
        m_timer.start(m_interval);
}

void ConversationWriter::discardRuns(const std::set<std::string> &runIds)
{
    std::erase_if(m_order, [&](const Queued &queued) {
        const auto it = m_events.find(queued.id);
        if (it == m_events.end() || !it->second.runId || !runIds.count(*it->second.runId))
            return false;
        m_events.erase(it);
        return true;
    });
    // Waiters behind what was dropped are answered at the next turn.
    if (!m_waiters.empty())
        m_timer.start(0);
}

void ConversationWriter::flushSoon()
{
    if (!m_order.empty())
        m_timer.start(0);
}

void ConversationWriter::flushAll()
{
    m_timer.stop();
    while (!m_order.empty())
        writeBatch(m_order.size());
    callWaiters();
}

void ConversationWriter::whenWritten(QObject *context, std::function<void()> done)
{
    if (m_order.empty()) {
        done();
        return;
    }
    m_waiters.push_back({m_lastTicket, context, std::move(done)});
    flushSoon();
}

void ConversationWriter::flushSlice()
{
    writeBatch(m_slice);
    // The rest waits for the next turn of the event loop, behind whatever
    // requests arrived meanwhile.
    if (!m_order.empty())
        m_timer.start(0);
    callWaiters();
}

void ConversationWriter::callWaiters()
{
    // Waiters come in ticket order, and so do the queued events.
    while (!m_waiters.empty() && (m_order.empty() || m_order.front().ticket > m_waiters.front().ticket)) {
        Waiter waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        if (waiter.context)
            waiter.done();
    }
}

void ConversationWriter::writeBatch(std::size_t count)
{
    std::set<std::string> tasks;
    std::unordered_map<std::string, std::int64_t> seqs;
    {
        // A flood commits many times a second; waiting for the disk on each
        // would hold every request behind it. The run's end flushes them.
        const FlushLater flushLater(m_db);
        Transaction tx(m_db);
        for (std::size_t i = 0; i < count && !m_order.empty(); ++i) {
            auto node = m_events.extract(m_order.front().id);
            m_order.pop_front();
            const EventWrite &event = node.mapped();
            auto seq = seqs.find(event.taskId);
            if (seq == seqs.end())
                seq = seqs.emplace(event.taskId, nextSeq(m_db, event.taskId)).first;
            try {
                upsertEvent(m_db, event, seq->second);
            } catch (const StoreError &e) {
                // The task went (a purge, a restore) while its event waited.
                if (!e.constraint())
                    throw;
                continue;
            }
            ++seq->second;
            tasks.insert(event.taskId);
        }
        tx.commit();
    }
    if (m_written && !tasks.empty())
        m_written(tasks);
}

} // namespace quillmere::workspace
