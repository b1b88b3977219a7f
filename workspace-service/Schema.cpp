#include "workspace-service/Schema.h"

#include "workspace-service/Attention.h"
#include "workspace-service/Boards.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/TaskFileRows.h"
#include "workspace-service/TaskHistory.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"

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

// Version 2: agent runs with their approvals, questions and usage, the
// conversation events they write, and the steering state of comments. The
// run requests of version 1 never ran (there was no runner) and are dropped.
constexpr const char *kVersion2 = R"sql(
DROP TABLE run_requests;
CREATE TABLE agent_runs(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    agent TEXT NOT NULL CHECK (agent IN ('claude-code', 'codex', 'gemini')),
    working_folder TEXT NOT NULL,
    state TEXT NOT NULL,
    thread_id TEXT,
    picked_up_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    summary TEXT NOT NULL,
    resumable_stop INTEGER CHECK (resumable_stop IN (0, 1)),
    awaiting_provider INTEGER CHECK (awaiting_provider IN (0, 1)),
    codex_turn_id TEXT,
    stop_requested_at TEXT,
    model TEXT,
    effort TEXT,
    permission_mode TEXT NOT NULL,
    worktree TEXT,
    start_commit TEXT,
    preview_url TEXT,
    log_path TEXT,
    changes_files INTEGER,
    changes_added INTEGER,
    changes_deleted INTEGER,
    previous_agent TEXT,
    prompt TEXT NOT NULL
);
CREATE INDEX agent_runs_task ON agent_runs(task_id, created_at);
CREATE INDEX agent_runs_state ON agent_runs(state);
CREATE TABLE run_usage(
    run_id TEXT PRIMARY KEY REFERENCES agent_runs(id) ON DELETE CASCADE,
    scope TEXT NOT NULL CHECK (scope IN ('request', 'turn', 'reported')),
    input_tokens INTEGER,
    output_tokens INTEGER,
    context_limit INTEGER,
    context_used INTEGER,
    cost_estimate_usd REAL
);
CREATE TABLE run_approvals(
    id TEXT PRIMARY KEY,
    run_id TEXT NOT NULL REFERENCES agent_runs(id) ON DELETE CASCADE,
    request_id TEXT NOT NULL,
    title TEXT NOT NULL,
    details TEXT NOT NULL,
    can_approve INTEGER NOT NULL CHECK (can_approve IN (0, 1)),
    request_digest TEXT,
    can_review_remotely INTEGER CHECK (can_review_remotely IN (0, 1)),
    created_at TEXT NOT NULL
);
CREATE INDEX run_approvals_run ON run_approvals(run_id, created_at);
CREATE TABLE run_questions(
    approval_id TEXT NOT NULL REFERENCES run_approvals(id) ON DELETE CASCADE,
    ord INTEGER NOT NULL,
    id TEXT NOT NULL,
    text TEXT NOT NULL,
    multiple INTEGER NOT NULL CHECK (multiple IN (0, 1)),
    PRIMARY KEY (approval_id, ord)
);
CREATE TABLE run_choices(
    approval_id TEXT NOT NULL,
    question_ord INTEGER NOT NULL,
    ord INTEGER NOT NULL,
    id TEXT NOT NULL,
    title TEXT NOT NULL,
    details TEXT NOT NULL,
    PRIMARY KEY (approval_id, question_ord, ord),
    FOREIGN KEY (approval_id, question_ord) REFERENCES run_questions(approval_id, ord) ON DELETE CASCADE
);
CREATE TABLE conversation_events(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    run_id TEXT REFERENCES agent_runs(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (task_id, seq)
);
CREATE INDEX conversation_events_run ON conversation_events(run_id, kind);
ALTER TABLE comments ADD COLUMN run_id TEXT;
ALTER TABLE comments ADD COLUMN steering TEXT;
ALTER TABLE comments ADD COLUMN steer_turn_id TEXT;
)sql";

// Version 3: what the dashboard's agent activity keeps per task: its pin and
// a snooze that ends at a time or when the run moves past what was snoozed.
constexpr const char *kVersion3 = R"sql(
CREATE TABLE agent_attention(
    task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
    pinned INTEGER CHECK (pinned IN (0, 1)),
    snooze_until TEXT,
    snoozed_run_id TEXT,
    snoozed_approval_id TEXT
);
)sql";

// Version 4: the Agent Council's consultations. A run's advisers and its
// synthesis are rows of council_seats (role "synthesis" for the latter), each
// with its state, attempts, answer, failure and reported usage.
constexpr const char *kVersion4 = R"sql(
CREATE TABLE council_runs(
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    request_id TEXT NOT NULL UNIQUE,
    state TEXT NOT NULL,
    question TEXT NOT NULL,
    context TEXT NOT NULL,
    synthesis TEXT NOT NULL,
    recommendation_outdated INTEGER NOT NULL DEFAULT 0,
    failure TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX council_runs_task ON council_runs(task_id, created_at);
CREATE TABLE council_seats(
    run_id TEXT NOT NULL REFERENCES council_runs(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    position INTEGER NOT NULL,
    agent TEXT NOT NULL,
    model_title TEXT NOT NULL,
    effective_model TEXT NOT NULL,
    effort TEXT NOT NULL,
    installed INTEGER NOT NULL,
    state TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    failure TEXT,
    answer TEXT,
    input_tokens INTEGER,
    output_tokens INTEGER,
    cost_usd REAL,
    has_usage INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (run_id, role)
);
)sql";

// Version 5: a mark on every task row that moves whenever the row is written,
// so that a snapshot reads ids and marks and the full row only where the mark
// moved. Triggers keep it, not the service's writers, so that every writer
// moves it: another connection or process, a restore, a later migration. A
// mark is random rather than counted, so that a database copied back from an
// earlier state cannot bring back a mark that a kept text was written under
// for other contents. Nothing else writes the column, and no backup carries it.
constexpr const char *kVersion5 = R"sql(
ALTER TABLE tasks ADD COLUMN change_mark INTEGER NOT NULL DEFAULT 0;
UPDATE tasks SET change_mark = random();
CREATE INDEX tasks_change_marks ON tasks(all_order, id, change_mark);
CREATE TRIGGER tasks_mark_inserted AFTER INSERT ON tasks BEGIN
    UPDATE tasks SET change_mark = random() WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER tasks_mark_updated AFTER UPDATE ON tasks WHEN NEW.change_mark IS OLD.change_mark BEGIN
    UPDATE tasks SET change_mark = random() WHERE rowid = NEW.rowid;
END;
)sql";

// Version 6: the change log. Every write to a task row moves one counter of
// the workspace and stamps the row with it, and a removed row leaves its id
// under the counter it moved to, so a reader that holds the workspace as of
// one count asks only for what came after it. The order of all tasks carries
// the count at which it last moved (a task added or removed, or its place in
// the order changed). As with the marks, triggers keep all of it, so every
// writer is counted; the marks' triggers are replaced by ones that do both in
// one statement. `log` names this database's count: a count from another
// database, or from before `horizon` (removals older than it are forgotten),
// means nothing here. None of it goes into a backup.
constexpr const char *kVersion6 = R"sql(
CREATE TABLE change_log(
    id INTEGER PRIMARY KEY CHECK (id = 1),
    log TEXT NOT NULL,
    revision INTEGER NOT NULL,
    order_revision INTEGER NOT NULL,
    horizon INTEGER NOT NULL
);
INSERT INTO change_log (id, log, revision, order_revision, horizon)
    VALUES (1, lower(hex(randomblob(16))), 1, 1, 1);
CREATE TABLE removed_tasks(
    revision INTEGER PRIMARY KEY,
    id TEXT NOT NULL
);
ALTER TABLE tasks ADD COLUMN change_revision INTEGER NOT NULL DEFAULT 1;
CREATE INDEX tasks_change_revisions ON tasks(change_revision);
DROP TRIGGER tasks_mark_inserted;
DROP TRIGGER tasks_mark_updated;
CREATE TRIGGER tasks_changed_inserted AFTER INSERT ON tasks BEGIN
    UPDATE change_log SET revision = revision + 1, order_revision = revision + 1;
    UPDATE tasks SET change_mark = random(), change_revision = (SELECT revision FROM change_log)
        WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER tasks_changed_updated AFTER UPDATE ON tasks WHEN NEW.change_mark IS OLD.change_mark BEGIN
    UPDATE change_log SET revision = revision + 1,
        order_revision = CASE WHEN NEW.all_order IS OLD.all_order THEN order_revision ELSE revision + 1 END;
    UPDATE tasks SET change_mark = random(), change_revision = (SELECT revision FROM change_log)
        WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER tasks_changed_removed AFTER DELETE ON tasks BEGIN
    UPDATE change_log SET revision = revision + 1, order_revision = revision + 1;
    INSERT INTO removed_tasks (revision, id) SELECT revision, OLD.id FROM change_log;
END;
)sql";

// Version 7: the change log names what each write changed. Every write to a
// task row leaves its id and the fields it changed under the count it moved
// to: the row before and after compared column by column, each field named
// by the task's key (the order of all tasks as "allTasksOrder"), comma
// separated; a new row leaves null, the task whole. Triggers again, so every
// writer's change is named, not only the service's own; the fields far
// behind the count are forgotten with the removals.
constexpr const char *kVersion7 = R"sql(
CREATE TABLE task_changes(
    revision INTEGER PRIMARY KEY,
    id TEXT NOT NULL,
    fields TEXT
);
DROP TRIGGER tasks_changed_inserted;
DROP TRIGGER tasks_changed_updated;
CREATE TRIGGER tasks_changed_inserted AFTER INSERT ON tasks BEGIN
    UPDATE change_log SET revision = revision + 1, order_revision = revision + 1;
    UPDATE tasks SET change_mark = random(), change_revision = (SELECT revision FROM change_log)
        WHERE rowid = NEW.rowid;
    INSERT INTO task_changes (revision, id, fields) SELECT revision, NEW.id, NULL FROM change_log;
END;
CREATE TRIGGER tasks_changed_updated AFTER UPDATE ON tasks WHEN NEW.change_mark IS OLD.change_mark BEGIN
    UPDATE change_log SET revision = revision + 1,
        order_revision = CASE WHEN NEW.all_order IS OLD.all_order THEN order_revision ELSE revision + 1 END;
    UPDATE tasks SET change_mark = random(), change_revision = (SELECT revision FROM change_log)
        WHERE rowid = NEW.rowid;
    INSERT INTO task_changes (revision, id, fields) SELECT revision, NEW.id,
        CASE WHEN NEW.id IS NOT OLD.id THEN NULL ELSE substr(
            iif(NEW.task_key IS OLD.task_key, '', ',taskKey') ||
            iif(NEW.board_id IS OLD.board_id, '', ',boardId') ||
            iif(NEW.title IS OLD.title, '', ',title') ||
            iif(NEW.notes IS OLD.notes, '', ',notes') ||
            iif(NEW.plan_markdown IS OLD.plan_markdown, '', ',planMarkdown') ||
            iif(NEW.issue_type IS OLD.issue_type, '', ',issueType') ||
            iif(NEW.status IS OLD.status, '', ',status') ||
            iif(NEW.priority IS OLD.priority, '', ',priority') ||
            iif(NEW.definition_of_done IS OLD.definition_of_done, '', ',definitionOfDone') ||
            iif(NEW.due_date IS OLD.due_date, '', ',dueDate') ||
            iif(NEW.comment_count IS OLD.comment_count, '', ',commentCount') ||
            iif(NEW.image_count IS OLD.image_count, '', ',imageCount') ||
            iif(NEW.position IS OLD.position, '', ',position') ||
            iif(NEW.deleted IS OLD.deleted, '', ',deleted') ||
            iif(NEW.deleted_at IS OLD.deleted_at, '', ',deletedAt') ||
            iif(NEW.archived_at IS OLD.archived_at, '', ',archivedAt') ||
            iif(NEW.revision IS OLD.revision, '', ',revision') ||
            iif(NEW.created_at IS OLD.created_at, '', ',createdAt') ||
            iif(NEW.updated_at IS OLD.updated_at, '', ',updatedAt') ||
            iif(NEW.recorded_completion_at IS OLD.recorded_completion_at, '', ',recordedCompletionAt') ||
            iif(NEW.all_order IS OLD.all_order, '', ',allTasksOrder')
        , 2) END FROM change_log;
END;
)sql";

constexpr std::array kMigrations{kVersion1, kVersion2, kVersion3, kVersion4, kVersion5, kVersion6, kVersion7};
static_assert(kMigrations.size() == kSchemaVersion);

constexpr Column kSettings[] = {{"key", ColumnKind::text}, {"value", ColumnKind::text}};
constexpr auto kBoards = sql::shapeOf<BoardRow>();
constexpr auto kTasks = sql::shapeOf<TaskRow>();
constexpr auto kComments = sql::shapeOf<CommentRow>();
constexpr auto kCommentImages = sql::shapeOf<CommentImageRow>();
constexpr auto kFiles = sql::shapeOf<TaskFileRow>();
constexpr auto kHistory = sql::shapeOf<HistoryRow>();
constexpr auto kActivity = sql::shapeOf<ActivityRow>();
constexpr Column kDrafts[] = {
    {"task_id", ColumnKind::text}, {"text", ColumnKind::text}, {"updated_at", ColumnKind::text}};

constexpr auto kRuns = sql::shapeOf<StoredRun>();
constexpr auto kUsage = sql::shapeOf<UsageRow>();
constexpr auto kApprovals = sql::shapeOf<ApprovalRow>();
constexpr auto kQuestions = sql::shapeOf<QuestionRow>();
constexpr auto kChoices = sql::shapeOf<ChoiceRow>();
constexpr auto kEvents = sql::shapeOf<EventRow>();

constexpr auto kAttention = sql::shapeOf<AttentionRow>();

constexpr TableShape kBackupTables[] = {
    {"settings", kSettings, 1},
    {sql::tableName<BoardRow>(), kBoards, 1},
    {sql::tableName<TaskRow>(), kTasks, 1},
    {sql::tableName<CommentRow>(), kComments, 1},
    {sql::tableName<CommentImageRow>(), kCommentImages, 1},
    {sql::tableName<TaskFileRow>(), kFiles, 1},
    {sql::tableName<HistoryRow>(), kHistory, 1},
    {sql::tableName<ActivityRow>(), kActivity, 1},
    {"drafts", kDrafts, 1},
    {sql::tableName<StoredRun>(), kRuns, 2},
    {sql::tableName<UsageRow>(), kUsage, 2},
    {sql::tableName<ApprovalRow>(), kApprovals, 2},
    {sql::tableName<QuestionRow>(), kQuestions, 2},
    {sql::tableName<ChoiceRow>(), kChoices, 2},
    {sql::tableName<EventRow>(), kEvents, 2},
    {sql::tableName<AttentionRow>(), kAttention, 3},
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
        throw OperationError(error_code::storage,
                             "This workspace was saved by a newer version of Quillmere. Update Quillmere to open it.",
                             false);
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
