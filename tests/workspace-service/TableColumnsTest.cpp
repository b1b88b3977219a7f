// The column lists that drive every statement on a table, held to the schema
// the migrations make: a column a migration adds and no list names would be
// neither read, written nor carried by backups.
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/Attention.h"
#include "workspace-service/Boards.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/CouncilStore.h"
#include "workspace-service/Schema.h"
#include "workspace-service/TaskFileRows.h"
#include "workspace-service/TaskHistory.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"

#include <map>

using namespace quillmere::workspace;

namespace {

// Column name → declared type.
using Columns = std::map<std::string, std::string>;

Columns schemaColumns(Database &db, std::string_view table)
{
    Columns columns;
    auto &q = db.query("SELECT name, type FROM pragma_table_info(?1)");
    q.bind(table);
    while (q.step())
        columns.emplace(q.text(0), q.text(1));
    return columns;
}

template <class Row> Columns listedColumns()
{
    const std::map<ColumnKind, std::string> types{{ColumnKind::text, "TEXT"},
                                                  {ColumnKind::integer, "INTEGER"},
                                                  {ColumnKind::real, "REAL"},
                                                  {ColumnKind::blob, "BLOB"}};
    Columns columns;
    for (const Column &c : sql::shapeOf<Row>())
        EXPECT_TRUE(columns.emplace(c.name, types.at(c.kind)).second) << c.name << " is listed twice";
    return columns;
}

} // namespace

TEST(TableColumns, ListEveryColumnOfTheirTableWithItsKind)
{
    const auto folder = quillmere::workspace::test::makeTempDir("columns");
    {
        Database db = Database::open(folder / "store.sqlite");
        migrate(db);
        const auto expectListed = [&]<class Row>(sql::Tag<Row>) {
            EXPECT_EQ(listedColumns<Row>(), schemaColumns(db, sql::tableName<Row>())) << sql::tableName<Row>();
        };
        expectListed(sql::Tag<BoardRow>{});
        // The change mark and the change log's stamp are the triggers'
        // alone: no statement of the list writes them and no backup carries them.
        Columns tasks = schemaColumns(db, sql::tableName<TaskRow>());
        EXPECT_EQ(tasks["change_mark"], "INTEGER");
        EXPECT_EQ(tasks["change_revision"], "INTEGER");
        tasks.erase("change_mark");
        tasks.erase("change_revision");
        EXPECT_EQ(listedColumns<TaskRow>(), tasks) << sql::tableName<TaskRow>();
        expectListed(sql::Tag<StoredRun>{});
        expectListed(sql::Tag<ApprovalRow>{});
        expectListed(sql::Tag<UsageRow>{});
        expectListed(sql::Tag<QuestionRow>{});
        expectListed(sql::Tag<ChoiceRow>{});
        expectListed(sql::Tag<AttentionRow>{});
        expectListed(sql::Tag<CommentRow>{});
        expectListed(sql::Tag<CommentImageRow>{});
        expectListed(sql::Tag<TaskFileRow>{});
        expectListed(sql::Tag<HistoryRow>{});
        expectListed(sql::Tag<ActivityRow>{});
        expectListed(sql::Tag<CouncilRunRow>{});
        expectListed(sql::Tag<CouncilSeatRow>{});
        expectListed(sql::Tag<EventRow>{});
    }
    std::filesystem::remove_all(folder);
}

// Each column of a task row the app reads is named by the change log, by the
// task's own key, when a write changes it alone; the service's own columns by
// none. A column a migration adds and the log's trigger leaves out would let
// the board keep a card the change made stale.
TEST(TableColumns, TheChangeLogNamesEveryColumnOfATaskByItsField)
{
    const auto folder = quillmere::workspace::test::makeTempDir("fields");
    {
        Database db = Database::open(folder / "store.sqlite");
        migrate(db);
        db.exec("INSERT INTO boards (id, name, position, revision, created_at, key_prefix) VALUES "
                "('A', 'Home', 0, 1, '', 'HOM'), ('B', 'Garden', 1, 1, '', 'GAR')");
        TaskRow task;
        task.id = "t";
        task.boardId = "A";
        insertTask(db, task);
        const struct
        {
            const char *column;
            const char *value; // an SQL expression that changes it
            const char *field; // "" for none
        } cases[] = {
            {"task_key", "'HOM-001'", "taskKey"},
            {"board_id", "'B'", "boardId"},
            {"title", "'Water'", "title"},
            {"notes", "'Daily'", "notes"},
            {"plan_markdown", "'# Plan'", "planMarkdown"},
            {"issue_type", "'Bug'", "issueType"},
            {"status", "'Done'", "status"},
            {"priority", "'High'", "priority"},
            {"definition_of_done", "'Wet'", "definitionOfDone"},
            {"due_date", "'2026-01-01'", "dueDate"},
            {"comment_count", "comment_count + 1", "commentCount"},
            {"image_count", "image_count + 1", "imageCount"},
            {"position", "position + 1", "position"},
            {"deleted", "1", "deleted"},
            {"deleted_at", "'2026-01-01T00:00:00.000Z'", "deletedAt"},
            {"archived_at", "'2026-01-01T00:00:00.000Z'", "archivedAt"},
            {"revision", "revision + 1", "revision"},
            {"created_at", "'2026-01-01T00:00:00.000Z'", "createdAt"},
            {"updated_at", "'2026-01-01T00:00:00.000Z'", "updatedAt"},
            {"recorded_completion_at", "'2026-01-01T00:00:00.000Z'", "recordedCompletionAt"},
            {"all_order", "all_order + 1", "allTasksOrder"},
            {"history_version", "history_version + 1", ""},
            {"activity_sequence", "activity_sequence + 1", ""},
        };
        Columns covered{{"id", ""}, {"change_mark", ""}, {"change_revision", ""}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.column);
            covered.emplace(c.column, "");
            db.exec(("UPDATE tasks SET " + std::string(c.column) + " = " + c.value + " WHERE id = 't'").c_str());
            auto &last = db.query("SELECT id, fields FROM task_changes ORDER BY revision DESC LIMIT 1");
            last.bind();
            ASSERT_TRUE(last.step());
            EXPECT_EQ(last.text(0), "t");
            EXPECT_EQ(last.text(1), c.field);
            last.run();
        }
        Columns all = schemaColumns(db, sql::tableName<TaskRow>());
        for (auto &[name, type] : all)
            type.clear();
        EXPECT_EQ(covered, all) << "every column of a task is in the table above";
    }
    std::filesystem::remove_all(folder);
}
