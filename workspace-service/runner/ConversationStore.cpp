#include "workspace-service/runner/ConversationStore.h"

#include <algorithm>

namespace quillmere::workspace {

namespace {

// Cuts at a character boundary, never inside a UTF-8 sequence.
std::string capped(std::string text)
{
    if (text.size() <= kMaxEventText)
        return text;
    std::size_t end = kMaxEventText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    text += "\n…";
    return text;
}

} // namespace

std::int64_t nextSeq(Database &db, std::string_view taskId)
{
    auto &q = db.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM conversation_events WHERE task_id = ?1");
    q.bind(taskId);
    q.step();
    const std::int64_t seq = q.integer(0);
    q.run();
    return seq;
}

namespace {

// A council's recommendation names its council run, which is no agent run
// and so is not kept in run_id (that column refers to agent_runs).
std::optional<std::string> eventRunId(const Statement &q)
{
    constexpr std::string_view kCouncilResult = "council-result:";
    if (q.isNull(1) && q.view(0).starts_with(kCouncilResult))
        return std::string(q.view(0).substr(kCouncilResult.size()));
    return q.optText(1);
}

ConversationEvent readEvent(const Statement &q)
{
    return ConversationEvent{.id = q.text(0),
                             .runId = eventRunId(q),
                             .seq = q.integer(2),
                             .kind = q.text(3),
                             .title = q.text(4),
                             .text = q.text(5),
                             .createdAt = q.text(6)};
}

#define QUILLMERE_EVENT_COLUMNS "id, run_id, seq, kind, title, text, created_at"

bool anyEvent(Database &db, const char *sql, std::string_view taskId, std::int64_t seq)
{
    auto &q = db.query(sql);
    q.bind(taskId, seq);
    const bool found = q.step();
    q.run();
    return found;
}

} // namespace

std::int64_t upsertEvent(Database &db, const EventWrite &e)
{
    const std::int64_t seq = nextSeq(db, e.taskId);
    upsertEvent(db, e, seq);
    return seq;
}

void upsertEvent(Database &db, const EventWrite &e, std::int64_t seq)
{
    db.query("INSERT INTO conversation_events (id, task_id, run_id, seq, kind, title, text, created_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (id) DO UPDATE SET seq = excluded.seq, "
             "kind = excluded.kind, title = excluded.title, text = excluded.text")
        .bind(e.id, e.taskId, e.runId, seq, e.kind, e.title,
              // Only a text past the bound is copied to be cut.
              e.text.size() <= kMaxEventText ? std::string_view(e.text) : std::string_view(capped(e.text)),
              e.createdAt)
        .run();
}

ConversationPage conversationPage(Database &db, const PageRequest &r)
{
    ConversationPage page{.events = {}, .before = std::nullopt, .hasMore = false, .children = std::nullopt};
    if (r.after) {
        auto &q = db.query("SELECT " QUILLMERE_EVENT_COLUMNS " FROM conversation_events WHERE task_id = ?1 "
                           "AND seq > ?2 ORDER BY seq LIMIT ?3");
        q.bind(r.taskId, *r.after, r.limit);
        while (q.step())
            page.events.push_back(readEvent(q));
        // Only a full page can leave events behind, so "more" always means progress.
        if (std::int64_t(page.events.size()) == r.limit)
            page.hasMore = anyEvent(db, "SELECT 1 FROM conversation_events WHERE task_id = ?1 AND seq > ?2 LIMIT 1",
                                    r.taskId, page.events.back().seq);
    } else {
        // The newest page, or the page just before a cursor.
        auto &q = db.query("SELECT " QUILLMERE_EVENT_COLUMNS " FROM conversation_events WHERE task_id = ?1 "
                           "AND seq < ?2 ORDER BY seq DESC LIMIT ?3");
        q.bind(r.taskId, r.before.value_or(INT64_MAX), r.limit);
        while (q.step())
            page.events.push_back(readEvent(q));
        std::reverse(page.events.begin(), page.events.end());
        if (!page.events.empty()
            && anyEvent(db, "SELECT 1 FROM conversation_events WHERE task_id = ?1 AND seq < ?2 LIMIT 1", r.taskId,
                        page.events.front().seq))
            page.before = page.events.front().seq;
    }
    if (r.childRun) {
        page.children.emplace();
        auto &q = db.query("SELECT " QUILLMERE_EVENT_COLUMNS " FROM conversation_events WHERE run_id = ?1 "
                           "AND task_id = ?2 AND kind = 'child' ORDER BY created_at, id");
        q.bind(*r.childRun, r.taskId);
        while (q.step())
            page.children->push_back(readEvent(q));
    }
    return page;
}

} // namespace quillmere::workspace
