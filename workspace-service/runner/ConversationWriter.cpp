#include "workspace-service/runner/ConversationWriter.h"

#include "workspace-service/Sqlite.h"

#include <array>
#include <string_view>

namespace quillmere::workspace {

namespace {

std::size_t weight(const EventWrite &event)
{
    return event.id.size() + event.title.size() + event.text.size();
}

} // namespace

ConversationWriter::ConversationWriter(Database &db, Written written, std::chrono::milliseconds interval,
                                       std::size_t slice, QObject *parent)
    : QObject(parent), m_db(db), m_written(std::move(written)), m_slice(slice), m_interval(interval)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { guard([this] { flushSlice(); }); });
    const char *file = sqlite3_db_filename(db.handle(), "main");
    if (!file || !*file)
        return;
    try {
        m_own = std::make_unique<Database>(Database::open(file));
        // A flood commits many times a second; waiting for the disk on each
        // would only slow the flood. The next commit of the loop's connection
        // (the run's end, at the latest) flushes the log with its own.
        m_own->exec("PRAGMA synchronous=NORMAL");
    } catch (const StoreError &) {
        // The loop's connection writes then, as it would for a database in memory.
        m_own.reset();
        return;
    }
    m_thread = std::thread([this] { writerThread(); });
}

ConversationWriter::~ConversationWriter()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ConversationWriter::guard(const std::function<void()> &work)
{
    if (m_guard)
        m_guard(work);
    else
        work();
}

void ConversationWriter::put(EventWrite event)
{
    const auto it = m_events.find(event.id);
    m_queuedBytes += weight(event);
    if (it != m_events.end()) {
        m_queuedBytes -= weight(it->second);
        event.createdAt = std::move(it->second.createdAt);
        it->second = std::move(event);
    } else {
        m_order.push_back({++m_lastTicket, event.id});
        m_events.emplace(event.id, std::move(event));
        // A full slice joins the one being written rather than waiting for
        // the loop's next turn after it.
        if (m_own && !m_sent.empty() && m_order.size() >= m_slice)
            feed();
    }
    // start(0) below sets the timer's interval too: the wait is named each time.
    if (!m_timer.isActive())
        m_timer.start(m_interval);
}

void ConversationWriter::discardRuns(const std::set<std::string> &runIds)
{
    // A slice already with the thread is written: a run deleted meanwhile
    // takes its rows along, or they fail its reference and are skipped.
    std::erase_if(m_order, [&](const Queued &queued) {
        const auto it = m_events.find(queued.id);
        if (it == m_events.end() || !it->second.runId || !runIds.count(*it->second.runId))
            return false;
        m_queuedBytes -= weight(it->second);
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
    for (;;) {
        if (!m_sent.empty()) {
            Slice done;
            {
                std::unique_lock lock(m_mutex);
                m_finished.wait(lock, [this] { return !m_done.empty(); });
                done = std::move(m_done.front());
                m_done.pop_front();
            }
            m_sentEvents -= m_sent.front().events;
            m_sentBytes -= m_sent.front().bytes;
            m_sent.pop_front();
            if (done.failure)
                throw *done.failure;
            if (m_written && !done.tasks.empty())
                m_written(done.tasks);
            continue;
        }
        if (m_order.empty())
            break;
        if (m_own) {
            send(takeSlice(m_order.size()));
            continue;
        }
        Slice slice = takeSlice(m_order.size());
        {
            const FlushLater flushLater(m_db);
            writeSlice(m_db, slice);
        }
        if (slice.failure)
            throw *slice.failure;
        if (m_written && !slice.tasks.empty())
            m_written(slice.tasks);
    }
    callWaiters();
}

void ConversationWriter::whenWritten(QObject *context, std::function<void()> done)
{
    if (!pending()) {
        done();
        return;
    }
    m_waiters.push_back({m_lastTicket, context, std::move(done)});
    flushSoon();
}

ConversationWriter::Slice ConversationWriter::takeSlice(std::size_t count)
{
    Slice slice;
    slice.events.reserve(std::min(count, m_order.size()));
    if (!m_order.empty())
        slice.first = m_order.front().ticket;
    for (std::size_t i = 0; i < count && !m_order.empty(); ++i) {
        auto node = m_events.extract(m_order.front().id);
        m_order.pop_front();
        slice.bytes += weight(node.mapped());
        slice.events.push_back({std::move(node.mapped()), 0});
    }
    m_queuedBytes -= slice.bytes;
    return slice;
}

void ConversationWriter::send(Slice slice)
{
    m_sent.push_back({slice.first, slice.events.size(), slice.bytes});
    m_sentEvents += slice.events.size();
    m_sentBytes += slice.bytes;
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(slice));
    }
    m_wake.notify_one();
}

void ConversationWriter::feed()
{
    if (m_sent.empty() && !m_order.empty())
        send(takeSlice(m_slice));
    while (m_sent.size() < kMaxSent && m_order.size() >= m_slice)
        send(takeSlice(m_slice));
}

void ConversationWriter::flushSlice()
{
    // The slice with the thread sends the next once it is stored.
    if (!m_sent.empty())
        return;
    if (m_order.empty()) {
        callWaiters();
        return;
    }
    if (m_own) {
        feed();
        return;
    }
    Slice slice = takeSlice(m_slice);
    {
        const FlushLater flushLater(m_db);
        writeSlice(m_db, slice);
    }
    // The rest waits for the next turn of the event loop, behind whatever
    // requests arrived meanwhile.
    if (!m_order.empty())
        m_timer.start(0);
    settle(std::move(slice));
}

void ConversationWriter::takeWritten()
{
    // Taken one at a time: a waiter may flushAll, which waits for the rest.
    // flushAll (or an earlier call) may have taken them all already.
    for (;;) {
        Slice slice;
        {
            const std::lock_guard lock(m_mutex);
            if (m_done.empty())
                return;
            slice = std::move(m_done.front());
            m_done.pop_front();
        }
        m_sentEvents -= m_sent.front().events;
        m_sentBytes -= m_sent.front().bytes;
        m_sent.pop_front();
        // What gathered while the thread wrote goes out at once: the thread's
        // commits never hold the loop, and fewer, larger ones cost less.
        feed();
        // One at a time, so each slice's waiters see only what is stored.
        guard([&] { settle(std::move(slice)); });
    }
}

void ConversationWriter::settle(Slice slice)
{
    if (!slice.failure && m_written && !slice.tasks.empty())
        m_written(slice.tasks);
    callWaiters();
    // Lost with the failed transaction; the waiters above are not held by it.
    if (slice.failure)
        throw *slice.failure;
}

void ConversationWriter::callWaiters()
{
    // Waiters come in ticket order, and so do the queued events; the slice
    // with the thread holds older tickets than any still queued.
    const auto unwritten = [this]() -> std::optional<std::uint64_t> {
        if (!m_sent.empty())
            return m_sent.front().first;
        if (!m_order.empty())
            return m_order.front().ticket;
        return std::nullopt;
    };
    while (!m_waiters.empty()) {
        const auto first = unwritten();
        if (first && *first <= m_waiters.front().ticket)
            break;
        Waiter waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        if (waiter.context)
            waiter.done();
    }
}

void ConversationWriter::writerThread()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty())
            return;
        Slice slice = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        writeSlice(*m_own, slice);
        // Stored: the rows are freed here, not on the loop, which needs only
        // the outcome and has the agent's next lines to read.
        std::vector<EventRow>().swap(slice.events);
        lock.lock();
        m_done.push_back(std::move(slice));
        m_finished.notify_all();
        // Queued to the loop's thread; dropped with this object if it goes first.
        QMetaObject::invokeMethod(this, [this] { takeWritten(); }, Qt::QueuedConnection);
    }
}

// The row's texts are bound where they are (SQLITE_STATIC): the row outlives
// its step, and each row binds every parameter again, so no copy is made and
// none is cleared. In a flood the copies were a seventh of the thread's time.
void ConversationWriter::upsertRow(Database &db, const EventRow &row)
{
    static_assert(sql::columnNames<EventRow>()
                  == std::array<std::string_view, 8>{"id", "task_id", "run_id", "seq", "kind", "title", "text",
                                                     "created_at"});
    if (row.text.size() > kMaxEventText)
        return upsertEventRow(db, row); // cut there
    sqlite3 *handle = db.handle();
    const auto check = [handle](int rc) {
        if (rc != SQLITE_OK)
            throw StoreError(rc, sqlite3_errmsg(handle));
    };
    if (!m_upsert) {
        sqlite3_stmt *raw = nullptr;
        const int rc = sqlite3_prepare_v3(handle, eventUpsertText(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        m_upsert.reset(raw);
        check(rc);
    }
    sqlite3_stmt *statement = m_upsert.get();
    const auto text = [&](int index, std::string_view value) {
        check(sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
    };
    text(1, row.id);
    text(2, row.taskId);
    if (row.runId)
        text(3, *row.runId);
    else
        check(sqlite3_bind_null(statement, 3));
    check(sqlite3_bind_int64(statement, 4, row.seq));
    text(5, row.kind);
    text(6, row.title);
    text(7, row.text);
    text(8, row.createdAt);
    const int rc = sqlite3_step(statement);
    // Reset turns a generic failure into the specific one.
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw StoreError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
}

void ConversationWriter::writeSlice(Database &db, Slice &slice)
{
    try {
        std::unordered_map<std::string_view, std::int64_t> seqs;
        Transaction tx(db);
        for (EventRow &event : slice.events) {
            auto seq = seqs.find(event.taskId);
            if (seq == seqs.end())
                seq = seqs.emplace(event.taskId, nextSeq(db, event.taskId)).first;
            event.seq = seq->second;
            try {
                upsertRow(db, event);
            } catch (const StoreError &e) {
                // The task went (a purge, a restore) while its event waited.
                if (!e.constraint())
                    throw;
                continue;
            }
            ++seq->second;
            slice.tasks.insert(event.taskId);
        }
        tx.commit();
    } catch (const StoreError &e) {
        slice.tasks.clear();
        slice.failure = e;
    }
}

} // namespace quillmere::workspace
