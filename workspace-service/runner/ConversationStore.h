#pragma once

#include "service/records/Conversation.h"
#include "workspace-service/Columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace quillmere::workspace {

// The longest text one event keeps, in bytes; a longer one keeps its start
// and says it was cut.
inline constexpr std::size_t kMaxEventText = 256 * 1024;

struct EventWrite
{
    std::string id;
    std::string taskId;
    std::optional<std::string> runId;
    std::string kind;
    std::string title;
    std::string text;
    // Used only when the event is new: an event updated in place keeps its
    // first time, so the transcript's order stays put.
    std::string createdAt;
};

// An event as the table keeps it: what was written, and its place in the
// task's order.
struct EventRow : EventWrite
{
    std::int64_t seq = 0;
};

constexpr auto columnsOf(sql::Tag<EventRow>)
{
    using sql::column;
    using T = EventRow;
    return sql::Table{"conversation_events", std::tuple{
                                                 column("id", &T::id),
                                                 column("task_id", &T::taskId),
                                                 column("run_id", &T::runId),
                                                 column("seq", &T::seq),
                                                 column("kind", &T::kind),
                                                 column("title", &T::title),
                                                 column("text", &T::text),
                                                 column("created_at", &T::createdAt),
                                             }};
}

// Inserts the event, or updates it in place (same id, same createdAt); either
// way it takes the task's next sequence number. Returns that number.
std::int64_t upsertEvent(Database &db, const EventWrite &event);
// The same under the number the row carries, which the caller took from
// nextSeq and counts on from.
void upsertEventRow(Database &db, const EventRow &row);
// The statement upsertEventRow runs, its parameters the row's columns in
// order, for a writer that binds the rows itself.
const char *eventUpsertText();
std::int64_t nextSeq(Database &db, std::string_view taskId);
// The task's event of this kind; none when it is gone, another's or of
// another kind.
std::optional<EventRow> taskEvent(Database &db, const std::string &id, std::string_view taskId,
                                  std::string_view kind);

// How many events a page holds at most.
inline constexpr std::int64_t kConversationPageSize = 200;

struct PageRequest
{
    std::string taskId;
    std::optional<std::int64_t> after;
    std::optional<std::int64_t> before;
    std::optional<std::string> childRun;
    std::int64_t limit = kConversationPageSize;
};

// Forward pages after a cursor, backward pages before one, the newest page
// without either; children of the run named by childRun.
ConversationPage conversationPage(Database &db, const PageRequest &request);

} // namespace quillmere::workspace
