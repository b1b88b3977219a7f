// The task inspector's agent access and the conversation tools: one hour of
// local MCP access to a task, checking a quoted excerpt against its reply,
// searching a task's conversation and reading one entry of it whole.
#include "pairwell/json/Dates.h"
#include "service/records/TaskTools.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"

#include <QString>

#include <algorithm>

namespace quillmere::workspace {

namespace {

constexpr auto kTaskAccess = std::chrono::hours(1);
constexpr std::size_t kMaxMatches = 40;
constexpr std::size_t kMaxQuery = 120;
constexpr std::size_t kMaxExcerpt = 3000;
// A user's own message in the conversation: its title in search and source.
constexpr std::string_view kCommentKind = "comment";
constexpr std::string_view kCommentTitle = "You";

// The agent's access as the reply says it; an expired grant is dropped here,
// so status never reports an access that no longer works.
ConnectionState accessOf(GrantStore &grants, const std::string &taskId)
{
    const auto expiry = grants.taskGrantExpiry(taskId);
    if (!expiry)
        return {};
    if (*expiry <= grants.now()) {
        grants.revokeTaskGrant(taskId);
        return {};
    }
    return ConnectionState{.expiresAt = pairwell::json::formatIso8601(*expiry), .value = std::nullopt};
}

TaskRow accessibleTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted || task.archivedAt)
        conflict("Agent access is only for tasks on the board, not in Trash or the archive.");
    return task;
}

// Escapes LIKE's wildcards, so the user's "%" and "_" match themselves.
std::string likePattern(std::string_view text)
{
    std::string out = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('%');
    return out;
}

// A short piece of `text` around the first match of `term`, on one line.
std::string excerptAround(std::string_view text, const QString &term)
{
    const QString whole = QString::fromUtf8(text.data(), qsizetype(text.size()));
    qsizetype at = whole.indexOf(term, 0, Qt::CaseInsensitive);
    if (at < 0)
        at = 0;
    qsizetype from = std::max<qsizetype>(0, at - 60);
    qsizetype to = std::min<qsizetype>(whole.size(), at + term.size() + 120);
    // Never split a surrogate pair at either end.
    if (from > 0 && whole.at(from).isLowSurrogate())
        --from;
    if (to < whole.size() && whole.at(to).isLowSurrogate())
        ++to;
    QString piece = whole.mid(from, to - from).simplified();
    if (from > 0)
        piece.prepend(QStringLiteral("…"));
    if (to < whole.size())
        piece.append(QStringLiteral("…"));
    return piece.toStdString();
}

// CR LF and lone CR read as LF: a text widget hands back a selection with
// plain line feeds whatever the agent wrote.
std::string plainLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct Found
{
    TaskFindMatch match;
    std::string createdAt;
};

} // namespace

namespace ops {

Value taskConnectionStatus(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("taskId");
    requireTask(ctx.db, taskId);
    // Without the connection nobody holds a grant; the status says so.
    if (!ctx.state.connection)
        return encode(ConnectionState{});
    return encode(accessOf(ctx.state.connection->grants(), taskId));
}

Value taskConnectionOpen(Ctx &ctx, const Input &in)
{
    const TaskRow task = accessibleTask(ctx, in);
    AgentConnection *connection = ctx.state.connection;
    const auto port = connection ? connection->port() : std::nullopt;
    if (!port)
        conflict("Turn on the agent connection in Settings to give a client access to this task.");
    GrantStore &grants = connection->grants();
    // Opening again replaces the grant: the configuration copied before stops working.
    const auto expiresAt = grants.now() + kTaskAccess;
    const std::string token = grants.openTaskGrant(task.id, expiresAt);
    const Value server{{"type", "http"},
                       {"url", mcpEndpoint(*port)},
                       {"headers", {{"Authorization", "Bearer " + token}}}};
    const Value configuration{{"mcpServers", {{"quillmere", server}}}};
    return encode(ConnectionState{.expiresAt = pairwell::json::formatIso8601(expiresAt),
                                  .value = configuration.dump(2) + "\n"});
}

Value taskConnectionRevoke(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("taskId");
    requireTask(ctx.db, taskId);
    if (!ctx.state.connection)
        return encode(ConnectionState{});
    GrantStore &grants = ctx.state.connection->grants();
    grants.revokeTaskGrant(taskId);
    return encode(accessOf(grants, taskId));
}

Value taskVerifyQuote(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("task"));
    const std::string id = in.text("id");
    const std::string excerpt = in.text("excerpt");
    if (utf16Length(excerpt) > kMaxExcerpt || trimmed(excerpt).empty() || excerpt.find('\0') != std::string::npos)
        invalid("“excerpt” must hold up to 3,000 characters of the reply.");
    auto reply = taskEvent(ctx.db, id, task.id, "message");
    if (!reply)
        notFound("This reply is no longer in the task.");
    if (plainLines(reply->text).find(plainLines(excerpt)) == std::string::npos)
        invalid("The quoted text isn’t part of this reply.");
    return encode(VerifiedQuote{.author = std::move(reply->title)});
}

Value taskFind(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("task"));
    const std::string query = trimmed(in.text("query"));
    if (query.empty())
        invalid("Type something to search for.");
    if (utf16Length(query) > kMaxQuery)
        invalid("Enter up to 120 characters.");
    const std::string pattern = likePattern(query);
    const QString term = QString::fromStdString(query);
    // One past the cap from each source says whether anything was held back.
    const auto limit = static_cast<std::int64_t>(kMaxMatches + 1);

    std::vector<Found> found;
    for (EventRow &event :
         sql::loadAll<EventRow, "WHERE task_id = ?1 AND kind <> 'state' "
                                "AND (text LIKE ?2 ESCAPE '\\' OR title LIKE ?2 ESCAPE '\\') "
                                "ORDER BY seq DESC LIMIT ?3">(ctx.db, task.id, pattern, limit))
        found.push_back({.match = {.id = std::move(event.id),
                                   .kind = std::move(event.kind),
                                   .title = std::move(event.title),
                                   .excerpt = excerptAround(event.text, term)},
                         .createdAt = std::move(event.createdAt)});
    for (CommentRow &comment :
         sql::loadAll<CommentRow, "WHERE task_id = ?1 AND delivery <> 'withdrawn' AND text LIKE ?2 ESCAPE '\\' "
                                  "ORDER BY created_at DESC, rowid DESC LIMIT ?3">(ctx.db, task.id, pattern, limit))
        found.push_back({.match = {.id = std::move(comment.id),
                                   .kind = std::string(kCommentKind),
                                   .title = std::string(kCommentTitle),
                                   .excerpt = excerptAround(comment.text, term)},
                         .createdAt = std::move(comment.createdAt)});
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.createdAt > b.createdAt; });
    TaskFindResults results;
    results.more = found.size() > kMaxMatches;
    for (std::size_t i = 0; i < found.size() && i < kMaxMatches; ++i)
        results.matches.push_back(std::move(found[i].match));
    return encode(results);
}

Value taskFindSource(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("task"));
    const std::string id = in.text("id");
    const std::string kind = in.text("kind");
    // An entry that is gone is an error, never null: the sheet can then say so
    // instead of waiting for a source that will not come.
    if (kind == kCommentKind) {
        auto comment = sql::loadById<CommentRow>(ctx.db, id);
        if (!comment || comment->taskId != task.id || comment->delivery == "withdrawn")
            notFound("This source is no longer available.");
        return encode(TaskSource{.title = std::string(kCommentTitle),
                                 .text = std::move(comment->text),
                                 .createdAt = std::move(comment->createdAt)});
    }
    auto event = taskEvent(ctx.db, id, task.id, kind);
    if (!event)
        notFound("This source is no longer available.");
    return encode(TaskSource{.title = std::move(event->title),
                             .text = std::move(event->text),
                             .createdAt = std::move(event->createdAt)});
}

} // namespace ops

} // namespace quillmere::workspace
