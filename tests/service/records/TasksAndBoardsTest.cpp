#include "pairwell/json/Write.h"
#include "service/records/Board.h"
#include "service/records/Responses.h"
#include "service/records/WorkItem.h"
#include "tests/service/records/BothReaders.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::DecodeError;
using pairwell::json::Value;

namespace {

Value fullTask()
{
    return pairwell::json::parse(R"({
        "id": "T1", "taskKey": "QMR-001", "boardId": "B1", "title": "Ship it", "notes": "",
        "planMarkdown": "# Plan", "issueType": "Bug", "status": "Sent to agent", "priority": "High",
        "definitionOfDone": "Tests pass", "dueDate": "2025-02-01", "commentCount": 2, "imageCount": 1,
        "position": -3, "deleted": true, "deletedAt": "2025-01-05T10:00:00Z", "archivedAt": "2025-01-06T10:00:00Z",
        "revision": 9007199254740993, "createdAt": "2025-01-01T09:00:00.000Z", "updatedAt": "2025-01-02T09:00:00Z",
        "recordedCompletionAt": "2025-01-03T09:00:00Z", "futureField": {"nested": [1, 2]}
    })");
}

Value minimalTask()
{
    return pairwell::json::parse(R"({
        "id": "T2", "boardId": "B1", "title": "t", "notes": "n", "status": "To do", "priority": "None",
        "definitionOfDone": "", "commentCount": 0, "imageCount": 0, "position": 0, "deleted": false,
        "revision": 1, "createdAt": "c", "updatedAt": "u"
    })");
}

// A key set to a value, or removed when `value` is absent.
struct Change
{
    const char *key;
    std::optional<Value> value;
};

Value changed(Value object, const Change &change)
{
    if (change.value)
        object[change.key] = *change.value;
    else
        object.erase(change.key);
    return object;
}

} // namespace

TEST(WorkItemDecode, ReadsEveryField)
{
    const WorkItem task = pairwell::json::decodeAs<WorkItem>(fullTask());
    const WorkItem expected{
        .id = "T1",
        .taskKey = "QMR-001",
        .boardId = "B1",
        .title = "Ship it",
        .notes = "",
        .planMarkdown = "# Plan",
        .issueType = pairwell::IssueType::bug,
        .status = WorkStatus::sent,
        .priority = Priority::high,
        .definitionOfDone = "Tests pass",
        .dueDate = "2025-02-01",
        .commentCount = 2,
        .imageCount = 1,
        .position = -3,
        .deleted = true,
        .deletedAt = "2025-01-05T10:00:00Z",
        .archivedAt = "2025-01-06T10:00:00Z",
        .revision = 9007199254740993,
        .createdAt = "2025-01-01T09:00:00.000Z",
        .updatedAt = "2025-01-02T09:00:00Z",
        .recordedCompletionAt = "2025-01-03T09:00:00Z",
    };
    EXPECT_EQ(task, expected);

    const WorkItem minimal = pairwell::json::decodeAs<WorkItem>(minimalTask());
    EXPECT_FALSE(minimal.taskKey || minimal.planMarkdown || minimal.issueType || minimal.dueDate || minimal.deletedAt
                 || minimal.archivedAt || minimal.recordedCompletionAt);
    EXPECT_EQ(minimal.priority, Priority::none);
}

TEST(WorkItemDecode, NullOptionalsReadAsAbsent)
{
    for (const char *key :
         {"taskKey", "planMarkdown", "issueType", "dueDate", "deletedAt", "archivedAt", "recordedCompletionAt"}) {
        SCOPED_TRACE(key);
        const WorkItem task = pairwell::json::decodeAs<WorkItem>(changed(fullTask(), {key, Value(nullptr)}));
        WorkItem withoutKey = pairwell::json::decodeAs<WorkItem>(changed(fullTask(), {key, std::nullopt}));
        EXPECT_EQ(task, withoutKey);
        EXPECT_NE(task, pairwell::json::decodeAs<WorkItem>(fullTask()));
    }
}

TEST(WorkItemDecode, RejectsBrokenFields)
{
    const Change cases[] = {
        {"id", std::nullopt},
        {"title", Value(nullptr)},
        {"boardId", Value(7)},
        {"notes", std::nullopt},
        {"definitionOfDone", Value(nullptr)},
        {"createdAt", std::nullopt},
        {"updatedAt", Value(nullptr)},
        {"status", Value("to do")},
        {"status", Value("Todo")},
        {"status", Value(" Done")},
        {"status", Value(0)},
        {"priority", Value("No priority")},
        {"priority", Value("urgent")},
        {"priority", std::nullopt},
        {"issueType", Value("bug")},
        {"issueType", Value("Task")},
        {"issueType", Value(true)},
        {"commentCount", Value(1.5)},
        {"imageCount", Value("1")},
        {"position", Value(1e19)},
        {"revision", pairwell::json::parse("9223372036854775808")},
        {"deleted", Value(0)},
        {"deleted", Value("false")},
        {"deleted", std::nullopt},
        {"taskKey", Value(12)},
        {"dueDate", Value::array()},
    };
    for (const Change &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value->dump() : "(absent)"));
        EXPECT_THROW(test::decodeBothWays<WorkItem>(changed(fullTask(), c)), DecodeError);
    }
    EXPECT_THROW(test::decodeBothWays<WorkItem>(Value::array()), DecodeError);
}

TEST(WorkItemEquality, ComparesEveryField)
{
    const WorkItem a = pairwell::json::decodeAs<WorkItem>(fullTask());
    EXPECT_NE(a, pairwell::json::decodeAs<WorkItem>(changed(fullTask(), {"updatedAt", Value("later")})));
    EXPECT_NE(a, pairwell::json::decodeAs<WorkItem>(changed(fullTask(), {"taskKey", Value("")})));
}

TEST(BoardDecode, ReadsAndRejectsFields)
{
    const Value board = pairwell::json::parse(
        R"({"id": "B1", "name": "Home", "icon": "zap", "position": 2, "revision": 5, "createdAt": "c", "x": 1})");
    EXPECT_EQ(pairwell::json::decodeAs<Board>(board),
              (Board{.id = "B1", .name = "Home", .icon = "zap", .position = 2, .revision = 5, .createdAt = "c"}));
    const Board bare =
        pairwell::json::decodeAs<Board>(changed(changed(board, {"icon", Value(nullptr)}), {"createdAt", std::nullopt}));
    EXPECT_FALSE(bare.icon || bare.createdAt);

    const Change cases[] = {
        {"id", std::nullopt},     {"name", Value(nullptr)}, {"position", std::nullopt}, {"position", Value(0.5)},
        {"revision", Value("5")}, {"icon", Value(3)},       {"createdAt", Value(1)},
    };
    for (const Change &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_THROW(test::decodeBothWays<Board>(changed(board, c)), DecodeError);
    }
}

TEST(RecordResponses, RequireTheirOneRecord)
{
    Value item = Value::object();
    item["task"] = fullTask();
    EXPECT_EQ(pairwell::json::decodeAs<ItemResponse>(item).task.id, "T1");
    const Value board = pairwell::json::parse(R"({"board": {"id": "B", "name": "n", "position": 0, "revision": 0}})");
    EXPECT_EQ(pairwell::json::decodeAs<BoardResponse>(board).board.id, "B");

    for (const char *bad : {"{}", R"({"task": null})", "null", R"({"task": {"id": "T"}})"})
        EXPECT_THROW(pairwell::json::decodeAs<ItemResponse>(pairwell::json::parse(bad)), DecodeError) << bad;
    for (const char *bad : {"{}", R"({"board": null})", R"({"board": {"id": "B", "name": "n", "revision": 0}})"})
        EXPECT_THROW(pairwell::json::decodeAs<BoardResponse>(pairwell::json::parse(bad)), DecodeError) << bad;
}

TEST(TaskAndBoardEncode, ReadsBackEqual)
{
    for (const Value &json : {fullTask(), minimalTask()}) {
        const WorkItem task = pairwell::json::decodeAs<WorkItem>(json);
        const std::string text = pairwell::json::write(encode(ItemResponse{.task = task}));
        EXPECT_EQ(pairwell::json::decodeAs<ItemResponse>(pairwell::json::parse(text)).task, task);
        // Absent stays absent: no key is written as null.
        EXPECT_EQ(text.find("null"), std::string::npos);
    }
    const Board board{
        .id = "B", .name = "n/a \"quoted\"", .icon = std::nullopt, .position = -1, .revision = 0, .createdAt = "c"};
    const std::string text = pairwell::json::write(encode(BoardResponse{.board = board}));
    EXPECT_EQ(pairwell::json::decodeAs<BoardResponse>(pairwell::json::parse(text)).board, board);
}

TEST(TaskEnumerations, StoredTextsAndDerivedValues)
{
    const struct
    {
        Priority priority;
        const char *stored;
        const char *label;
        int rank;
        std::optional<Rgb> dark;
        std::optional<Rgb> light;
    } priorities[] = {
        {Priority::urgent, "Urgent", "Urgent", 0, Rgb{255, 162, 170}, Rgb{181, 43, 62}},
        {Priority::high, "High", "High", 1, Rgb{247, 173, 144}, Rgb{170, 67, 29}},
        {Priority::medium, "Medium", "Medium", 2, Rgb{223, 199, 128}, Rgb{117, 96, 25}},
        {Priority::low, "Low", "Low", 3, Rgb{155, 197, 164}, Rgb{63, 105, 83}},
        {Priority::none, "None", "No priority", 4, std::nullopt, std::nullopt},
    };
    for (const auto &c : priorities) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(json::textOf(c.priority), c.stored);
        EXPECT_EQ(pairwell::json::decodeAs<Priority>(pairwell::json::encode(c.priority)), c.priority);
        EXPECT_EQ(json::valueOf<Priority>(c.stored), c.priority);
        EXPECT_EQ(label(c.priority), c.label);
        EXPECT_EQ(rank(c.priority), c.rank);
        EXPECT_EQ(color(c.priority, true), c.dark);
        EXPECT_EQ(color(c.priority, false), c.light);
    }
    EXPECT_EQ(json::valueOf<Priority>("No priority"), std::nullopt);

    for (const WorkStatus status : kAllWorkStatuses)
        EXPECT_EQ(json::valueOf<WorkStatus>(displayTitle(status)), status);
    EXPECT_EQ(json::textOf(WorkStatus::working), "In progress");
    EXPECT_EQ(json::valueOf<WorkStatus>("done"), std::nullopt);
}

TEST(BoardSortRank, OrdersPrioritiesPerSort)
{
    const struct
    {
        BoardSort sort;
        std::array<int, 5> ranks; // urgent, high, medium, low, none
    } cases[] = {
        {BoardSort::high, {0, 1, 2, 3, 4}},
        {BoardSort::low, {3, 2, 1, 0, 4}},
        {BoardSort::manual, {0, 1, 2, 3, 4}},
        {BoardSort::newest, {0, 1, 2, 3, 4}},
    };
    for (const auto &c : cases)
        for (std::size_t i = 0; i < kAllPriorities.size(); ++i)
            EXPECT_EQ(rank(c.sort, kAllPriorities[i]), c.ranks[i]) << json::textOf(c.sort) << " " << i;

    EXPECT_EQ(json::valueOf<BoardSort>("priority-asc"), BoardSort::low);
    EXPECT_EQ(json::valueOf<BoardSort>("Manual"), std::nullopt);
    EXPECT_EQ(displayTitle(BoardSort::high), "Highest priority first");
}

TEST(BoardIconsLookup, FindsExactNamesAndFallsBack)
{
    ASSERT_EQ(BoardIcons::entries.size(), 67u);
    EXPECT_EQ(BoardIcons::entries.front().name, "activity");
    EXPECT_EQ(BoardIcons::entries.back().symbol, "bolt");
    const struct
    {
        std::optional<std::string_view> name;
        std::string_view symbol;
    } cases[] = {
        {std::nullopt, "rectangle.split.3x1"},
        {"zap", "bolt"},
        {"Zap", "rectangle.split.3x1"},
        {"", "rectangle.split.3x1"},
        {"bot", "cpu"},
        {"cpu", "cpu"},
        {"workflow", "point.3.connected.trianglepath.dotted"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BoardIcons::symbol(c.name), c.symbol) << c.name.value_or("(absent)");
}
