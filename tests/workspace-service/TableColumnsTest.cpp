// The column lists that drive every statement on a table, held to the schema
// the migrations make: a column a migration adds and no list names would be
// neither read, written nor carried by backups.
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/Attention.h"
#include "workspace-service/Boards.h"
#include "workspace-service/Comments.h"
#include "workspace-service/CouncilStore.h"
#include "workspace-service/Schema.h"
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
