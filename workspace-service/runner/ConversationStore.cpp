#include "workspace-service/runner/ConversationStore.h"

#include <algorithm>
#include <optional>
#include <vector>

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

std::optional<EventRow> taskEvent(Database &db, const std::string &id, std::string_view taskId,
                                  std::string_view kind)
{
    auto event = sql::loadById<EventRow>(db, id);
    if (!event || event->taskId != taskId || event->kind != kind)
        return std::nullopt;
    return event;
}

namespace {

bool anyEvent(Database &db, const char *sql, std::string_view taskId, std::int64_t seq)
{
    auto &q = db.query(sql);
    q.bind(taskId, seq);
    const bool found = q.step();
    q.run();
    return found;
}

ConversationEvent shownEvent(EventRow row)
{
    // A council's recommendation names its council run, which is no agent run
    // and so is not kept in run_id (that column refers to agent_runs).
    constexpr std::string_view kCouncilResult = "council-result:";
    if (!row.runId && row.id.starts_with(kCouncilResult))
        row.runId = row.id.substr(kCouncilResult.size());
    return ConversationEvent{.id = std::move(row.id),
                             .runId = std::move(row.runId),
                             .seq = row.seq,
                             .kind = std::move(row.kind),
                             .title = std::move(row.title),
                             .text = std::move(row.text),
                             .createdAt = std::move(row.createdAt)};
}

} // namespace

// An event updated in place keeps its task, its run and its first time.
constexpr sql::detail::Literal kEventUpsertTail{"ON CONFLICT (id) DO UPDATE SET seq = excluded.seq, kind = excluded.kind, "
                                               "title = excluded.title, text = excluded.text"};

std::int64_t upsertEvent(Database &db, const EventWrite &e)
{
    const EventRow row{e, nextSeq(db, e.taskId)};
    upsertEventRow(db, row);
    return row.seq;
}

void upsertEventRow(Database &db, const EventRow &row)
{
    // Only a text past the bound is copied to be cut.
    std::optional<EventRow> cut;
    if (row.text.size() > kMaxEventText) {
        cut = row;
        cut->text = capped(std::move(cut->text));
    }
    sql::insert<EventRow, kEventUpsertTail>(db, cut ? *cut : row);
}

const char *eventUpsertText()
{
    return sql::detail::kText<EventRow, sql::detail::Kind::insert, kEventUpsertTail>.data();
}

ConversationPage conversationPage(Database &db, const PageRequest &r)
{
    ConversationPage page{.events = {}, .before = std::nullopt, .hasMore = false, .children = std::nullopt};
    const auto shown = [](std::vector<EventRow> rows) {
        std::vector<ConversationEvent> events;
        events.reserve(rows.size());
        for (EventRow &row : rows)
            events.push_back(shownEvent(std::move(row)));
        return events;
    };
    if (r.after) {
        page.events = shown(sql::loadAll<EventRow, "WHERE task_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3">(
            db, r.taskId, *r.after, r.limit));
        // Only a full page can leave events behind, so "more" always means progress.
        if (std::int64_t(page.events.size()) == r.limit)
            page.hasMore = anyEvent(db, "SELECT 1 FROM conversation_events WHERE task_id = ?1 AND seq > ?2 LIMIT 1",
                                    r.taskId, page.events.back().seq);
    } else {
        // The newest page, or the page just before a cursor.
        page.events = shown(sql::loadAll<EventRow, "WHERE task_id = ?1 AND seq < ?2 ORDER BY seq DESC LIMIT ?3">(
            db, r.taskId, r.before.value_or(INT64_MAX), r.limit));
        std::reverse(page.events.begin(), page.events.end());
        if (!page.events.empty()
            && anyEvent(db, "SELECT 1 FROM conversation_events WHERE task_id = ?1 AND seq < ?2 LIMIT 1", r.taskId,
                        page.events.front().seq))
            page.before = page.events.front().seq;
    }
    if (r.childRun)
        page.children = shown(sql::loadAll<EventRow, "WHERE run_id = ?1 AND task_id = ?2 AND kind = 'child' "
                                                     "ORDER BY created_at, id">(db, *r.childRun, r.taskId));
    return page;
}

} // namespace quillmere::workspace
