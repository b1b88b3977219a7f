#include "workspace-service/Schema.h"

#include "workspace-service/OperationError.h"
#include "workspace-service/Sqlite.h"

namespace quillmere::workspace {

namespace {

// Version 1. Statuses, priorities and issue types are checked by the database
// too, so not even a damaged backup can put a task in a column that no view
// can show.
constexpr const char *kVersion1 = R"sql(
CREATE TABLE settings(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE boards(
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    icon TEXT,
    position INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    key_prefix TEXT NOT NULL,
    working_folder TEXT NOT NULL DEFAULT ''
);
CREATE TABLE tasks(
    id TEXT PRIMARY KEY,
    task_key TEXT UNIQUE,
    board_id TEXT NOT NULL REFERENCES boards(id),
    title TEXT NOT NULL,
    notes TEXT NOT NULL,
    plan_markdown TEXT,
    issue_type TEXT CHECK (issue_type IN ('Issue', 'Bug')),
    status TEXT NOT NULL CHECK (status IN ('To do', 'Sent to agent', 'In progress', 'Done')),
    priority TEXT NOT NULL CHECK (priority IN ('Urgent', 'High', 'Medium', 'Low', 'None')),
    definition_of_done TEXT NOT NULL,
    due_date TEXT,
    position INTEGER NOT NULL,
    all_order INTEGER NOT NULL,
    deleted INTEGER NOT NULL CHECK (deleted IN (0, 1)),
    deleted_at TEXT,
    archived_at TEXT,
    revision INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    recorded_completion_at TEXT,
    comment_count INTEGER NOT NULL DEFAULT 0,
    image_count INTEGER NOT NULL DEFAULT 0,
    history_version INTEGER NOT NULL DEFAULT 0,
    activity_sequence INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX tasks_column ON tasks(board_id, status, position);
CREATE INDEX tasks_all_order ON tasks(all_order);
CREATE INDEX tasks_awaiting_archive ON tasks(recorded_completion_at)
    WHERE status = 'Done' AND deleted = 0 AND archived_at IS NULL;
CREATE TABLE comments(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL,
    delivery TEXT NOT NULL,
    source TEXT,
    agent TEXT CHECK (agent IN ('claude-code', 'codex', 'gemini')),
    picked_up_at TEXT,
    acted_on_at TEXT,
    activity_id TEXT
);
CREATE INDEX comments_task ON comments(task_id, created_at);
CREATE TABLE comment_images(
    id TEXT PRIMARY KEY,
    comment_id TEXT NOT NULL REFERENCES comments(id) ON DELETE CASCADE,
    ord INTEGER NOT NULL,
    name TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    data BLOB NOT NULL
);
CREATE INDEX comment_images_comment ON comment_images(comment_id, ord);
CREATE TABLE task_files(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    byte_count INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    created_at TEXT NOT NULL,
    data BLOB NOT NULL
);
CREATE INDEX task_files_task ON task_files(task_id, created_at);
CREATE TABLE task_history(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    saved_at TEXT NOT NULL,
    action TEXT NOT NULL,
    origin TEXT NOT NULL,
    changed_fields TEXT NOT NULL,
    state TEXT NOT NULL,
    UNIQUE (task_id, version)
);
CREATE TABLE task_activity(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    actor TEXT NOT NULL,
    kind TEXT NOT NULL,
    summary TEXT NOT NULL,
    detail TEXT NOT NULL,
    comment_id TEXT,
    images TEXT NOT NULL,
    UNIQUE (task_id, sequence)
);
CREATE TABLE run_requests(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    agent TEXT NOT NULL,
    model TEXT,
    effort TEXT,
    dispatch_comment TEXT,
    requested_at TEXT NOT NULL
);
CREATE TABLE drafts(
    task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE request_keys(
    key TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    reply TEXT NOT NULL,
    created_at TEXT NOT NULL
) WITHOUT ROWID;
)sql";

constexpr std::array kMigrations{kVersion1};
static_assert(kMigrations.size() == kSchemaVersion);

constexpr Column kSettings[] = {{"key", ColumnKind::text}, {"value", ColumnKind::text}};
constexpr Column kBoards[] = {{"id", ColumnKind::text},          {"name", ColumnKind::text},
                              {"icon", ColumnKind::text},        {"position", ColumnKind::integer},
                              {"revision", ColumnKind::integer}, {"created_at", ColumnKind::text},
                              {"key_prefix", ColumnKind::text},  {"working_folder", ColumnKind::text}};
constexpr Column kTasks[] = {{"id", ColumnKind::text},
                             {"task_key", ColumnKind::text},
                             {"board_id", ColumnKind::text},
                             {"title", ColumnKind::text},
                             {"notes", ColumnKind::text},
                             {"plan_markdown", ColumnKind::text},
                             {"issue_type", ColumnKind::text},
                             {"status", ColumnKind::text},
                             {"priority", ColumnKind::text},
                             {"definition_of_done", ColumnKind::text},
                             {"due_date", ColumnKind::text},
                             {"position", ColumnKind::integer},
                             {"all_order", ColumnKind::integer},
                             {"deleted", ColumnKind::integer},
                             {"deleted_at", ColumnKind::text},
                             {"archived_at", ColumnKind::text},
                             {"revision", ColumnKind::integer},
                             {"created_at", ColumnKind::text},
                             {"updated_at", ColumnKind::text},
                             {"recorded_completion_at", ColumnKind::text},
                             {"comment_count", ColumnKind::integer},
                             {"image_count", ColumnKind::integer},
                             {"history_version", ColumnKind::integer},
                             {"activity_sequence", ColumnKind::integer}};
constexpr Column kComments[] = {{"id", ColumnKind::text},          {"task_id", ColumnKind::text},
                                {"text", ColumnKind::text},        {"created_at", ColumnKind::text},
                                {"delivery", ColumnKind::text},    {"source", ColumnKind::text},
                                {"agent", ColumnKind::text},       {"picked_up_at", ColumnKind::text},
                                {"acted_on_at", ColumnKind::text}, {"activity_id", ColumnKind::text}};
constexpr Column kCommentImages[] = {{"id", ColumnKind::text},        {"comment_id", ColumnKind::text},
                                     {"ord", ColumnKind::integer},    {"name", ColumnKind::text},
                                     {"mime_type", ColumnKind::text}, {"data", ColumnKind::blob}};
constexpr Column kFiles[] = {
    {"id", ColumnKind::text},           {"task_id", ColumnKind::text},       {"name", ColumnKind::text},
    {"content_type", ColumnKind::text}, {"byte_count", ColumnKind::integer}, {"sha256", ColumnKind::text},
    {"created_at", ColumnKind::text},   {"data", ColumnKind::blob}};
constexpr Column kHistory[] = {{"id", ColumnKind::text},
                               {"task_id", ColumnKind::text},
                               {"version", ColumnKind::integer},
                               {"saved_at", ColumnKind::text},
                               {"action", ColumnKind::text},
                               {"origin", ColumnKind::text},
                               {"changed_fields", ColumnKind::text},
                               {"state", ColumnKind::text}};
constexpr Column kActivity[] = {{"id", ColumnKind::text},          {"task_id", ColumnKind::text},
                                {"sequence", ColumnKind::integer}, {"created_at", ColumnKind::text},
                                {"actor", ColumnKind::text},       {"kind", ColumnKind::text},
                                {"summary", ColumnKind::text},     {"detail", ColumnKind::text},
                                {"comment_id", ColumnKind::text},  {"images", ColumnKind::text}};
constexpr Column kDrafts[] = {
    {"task_id", ColumnKind::text}, {"text", ColumnKind::text}, {"updated_at", ColumnKind::text}};

constexpr TableShape kBackupTables[] = {
    {"settings", kSettings},
    {"boards", kBoards},
    {"tasks", kTasks},
    {"comments", kComments},
    {"comment_images", kCommentImages},
    {"task_files", kFiles},
    {"task_history", kHistory},
    {"task_activity", kActivity},
    {"drafts", kDrafts},
};

} // namespace

std::span<const TableShape> backupTables()
{
    return kBackupTables;
}

void migrate(Database &db)
{
    auto &version = db.query("PRAGMA user_version");
    version.bind();
    std::int64_t current = version.step() ? version.integer(0) : 0;
    version.run();
    if (current > kSchemaVersion)
        throw OperationError(
            "STORAGE", "This workspace was saved by a newer version of Quillmere. Update Quillmere to open it.", false);
    while (current < kSchemaVersion) {
        Transaction tx(db);
        db.exec(kMigrations[std::size_t(current)]);
        ++current;
        // PRAGMA takes no bound parameters; the value is our own constant.
        db.exec(("PRAGMA user_version = " + std::to_string(current)).c_str());
        tx.commit();
    }
}

} // namespace quillmere::workspace
