#include "service/records/Workspace.h"

#include "pairwell/json/Write.h"
#include "tests/service/records/BothReaders.h"
#include "tests/service/records/WorkspaceFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using pairwell::json::Value;

namespace {

Value snapshot()
{
    return encode(fixtures::generatedWorkspace({.tasks = 30, .boards = 3, .runs = 12}));
}

} // namespace

TEST(WorkspaceSnapshot, ReadsBackEqualThroughText)
{
    const Workspace original = fixtures::generatedWorkspace({.tasks = 200, .boards = 7, .runs = 60});
    const std::string text = pairwell::json::write(encode(original));
    EXPECT_EQ(text.find("null"), std::string::npos); // absent values leave their keys out
    const Workspace decoded = decodeAs<Workspace>(parse(text));
    EXPECT_EQ(decoded, original);
    EXPECT_EQ(decoded.revision, 9007199254740993);
    EXPECT_EQ(pairwell::json::write(encode(decoded)), text);
}

TEST(WorkspaceSnapshot, OneBadElementFailsTheWhole)
{
    const struct
    {
        const char *pointer;
        std::optional<Value> value; // none: remove the key
        const char *path;           // where the decoder reports the failure
    } cases[] = {
        {"/tasks/17/status", Value("done"), "tasks[17].status"},
        {"/tasks/29/revision", Value(0.5), "tasks[29].revision"},
        {"/tasks/4/issueType", Value("bug"), "tasks[4].issueType"},
        {"/boards/2/position", std::nullopt, "boards[2].position"},
        {"/agentRuns/11/summary", std::nullopt, "agentRuns[11].summary"},
        {"/agentRuns/4/agent", Value("claude"), "agentRuns[4].agent"},
        {"/agentAssignments/task-1", Value(1), "agentAssignments.task-1"},
        {"/agentAttention/task-18/pinned", Value("yes"), "agentAttention.task-18.pinned"},
        {"/allTasksOrder/5", Value(5), "allTasksOrder[5]"},
        {"/theme", Value("paper"), "theme"},
        {"/theme", Value(nullptr), "theme"},
        {"/selectedBoard", std::nullopt, "selectedBoard"},
        {"/preferencesRevision", Value("12"), "preferencesRevision"},
        {"/agentAssignments", std::nullopt, "agentAssignments"},
        {"/allTasksOrder", std::nullopt, "allTasksOrder"},
        {"/agentRuns", Value(nullptr), "agentRuns"},
        {"/agentConnectionReady", Value(1), "agentConnectionReady"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pointer);
        Value v = snapshot();
        const Value::json_pointer pointer(c.pointer);
        ASSERT_TRUE(v.contains(pointer));
        if (c.value)
            v[pointer] = *c.value;
        else
            v[pointer.parent_pointer()].erase(pointer.back());
        try {
            test::decodeBothWays<Workspace>(v);
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError &e) {
            EXPECT_EQ(e.path(), c.path);
        }
    }
}

TEST(WorkspaceSnapshot, OptionalPartsAndNullReply)
{
    Value v = snapshot();
    v.erase("agentAttention");
    v.erase("agentConnectionReady");
    v["selectedBoard"] = "no-such-board";
    v["futureKey"] = {{"x", 1}};
    v["tasks"][0]["futureField"] = true;
    const Workspace ws = decodeAs<Workspace>(v);
    EXPECT_FALSE(ws.agentAttention.has_value());
    EXPECT_FALSE(ws.agentConnectionReady.has_value());
    EXPECT_EQ(ws.selectedBoard, "no-such-board");

    v["agentAttention"] = nullptr;
    EXPECT_FALSE(decodeAs<Workspace>(v).agentAttention.has_value());
    v["agentAttention"] = parse(R"({"t": {}})");
    EXPECT_EQ(decodeAs<Workspace>(v).agentAttention->at("t"), AgentAttentionPreference{});

    const Value empty = parse(R"({"theme": "system", "selectedBoard": "", "preferencesRevision": 0, "revision": 0,
        "boards": [], "tasks": [], "agentRuns": [], "agentAssignments": {}, "allTasksOrder": []})");
    EXPECT_EQ(decodeAs<Workspace>(empty).theme, pairwell::QuillmereTheme::system);
    EXPECT_EQ(decodeAs<std::optional<Workspace>>(Value(nullptr)), std::nullopt);
    EXPECT_THROW(decodeAs<Workspace>(Value(nullptr)), DecodeError);
}

// The changes since a mark bring a workspace to where a snapshot would: in
// place, or in the new order; what cannot apply leaves it untouched.
TEST(WorkspaceChanges, ApplyInPlaceOrInTheNewOrderOrNotAtAll)
{
    const Workspace held = [] {
        Workspace w = fixtures::generatedWorkspace({.tasks = 6, .boards = 2, .runs = 2});
        w.changes = ChangeMark{.log = "0f3c9a", .revision = 4242};
        return w;
    }();
    const auto rest = [&] {
        Workspace w = held;
        w.tasks.clear();
        w.allTasksOrder.clear();
        w.changes.reset();
        return w;
    };
    const ChangeMark next{.log = held.changes->log, .revision = held.changes->revision + 3};
    using Places = std::vector<std::string>;
    // Changes from `next` with the rest of the workspace.
    const auto changes = [&](std::vector<WorkItem> tasks, std::vector<std::string> removed = {},
                             std::optional<Places> placed = std::nullopt) {
        return WorkspaceChanges{.changes = next,
                                .stale = false,
                                .workspace = rest(),
                                .tasks = std::move(tasks),
                                .taskChanges = {},
                                .removed = std::move(removed),
                                .placedAfter = std::move(placed)};
    };
    const auto id = [&](std::size_t i) { return held.tasks[i].id; };
    WorkItem retitled = held.tasks[2];
    retitled.title = "Retitled";
    WorkItem added = held.tasks[0];
    added.id = "added";

    // A task in place, the workspace's revision moved with it: the views
    // may redraw that task alone. A renamed project is more than that.
    Workspace inPlace = held;
    WorkspaceChanges retitling = changes({retitled});
    ++retitling.workspace->revision;
    EXPECT_EQ(applyChanges(inPlace, retitling), Applied::tasksInPlace);
    EXPECT_EQ(inPlace.tasks[2], retitled);
    EXPECT_EQ(inPlace.allTasksOrder, held.allTasksOrder);
    EXPECT_EQ(inPlace.changes, next);
    EXPECT_EQ(inPlace.revision, held.revision + 1);
    // A place that is where the task stood patches in place too: every task
    // keeps its address.
    Workspace unmoved = held;
    const WorkItem *third = &unmoved.tasks[2];
    EXPECT_EQ(applyChanges(unmoved, changes({retitled}, {}, Places{id(1)})), Applied::tasksInPlace);
    EXPECT_EQ(&unmoved.tasks[2], third);
    EXPECT_EQ(unmoved.tasks[2], retitled);
    // So does a task made and removed for good since the mark.
    Workspace cameAndWent = held;
    EXPECT_EQ(applyChanges(cameAndWent, changes({retitled}, {"made and gone"}, Places{id(1)})), Applied::tasksInPlace);
    EXPECT_EQ(cameAndWent.tasks[2], retitled);
    Workspace renamed = held;
    WorkspaceChanges renaming = changes({retitled});
    renaming.workspace->boards[0].name += " renamed";
    EXPECT_EQ(applyChanges(renamed, renaming), Applied::changed);
    EXPECT_EQ(renamed.boards, renaming.workspace->boards);

    // New orders: the sent tasks placed after the nearest task before them
    // that did not change; the others keep their order.
    const auto sentOf = [&](std::initializer_list<std::size_t> at, bool withAdded) {
        std::vector<WorkItem> tasks;
        for (const std::size_t i : at)
            tasks.push_back(held.tasks[i]);
        if (withAdded)
            tasks.push_back(added);
        return tasks;
    };
    const struct
    {
        const char *what;
        WorkspaceChanges changes;
        std::vector<std::string> order;
    } reorders[] = {
        {"to the front, one removed, one added at the end",
         changes(sentOf({5}, true), {id(1)}, Places{"", id(4)}),
         {id(5), id(0), id(2), id(3), id(4), "added"}},
        {"one removed", changes({}, {id(2)}, Places{}), {id(0), id(1), id(3), id(4), id(5)}},
        {"to the middle", changes(sentOf({0}, false), {}, Places{id(3)}), {id(1), id(2), id(3), id(0), id(4), id(5)}},
        {"two together at the front",
         changes(sentOf({4, 5}, false), {}, Places{"", ""}),
         {id(4), id(5), id(0), id(1), id(2), id(3)}},
        {"two behind one another",
         changes(sentOf({0, 1}, false), {}, Places{id(5), id(5)}),
         {id(2), id(3), id(4), id(5), id(0), id(1)}},
    };
    for (const auto &c : reorders) {
        SCOPED_TRACE(c.what);
        Workspace reordered = held;
        EXPECT_EQ(applyChanges(reordered, c.changes), Applied::tasksMoved);
        EXPECT_EQ(reordered.allTasksOrder, c.order);
        ASSERT_EQ(reordered.tasks.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(reordered.tasks[i].id, c.order[i]);
            const auto was = std::ranges::find(held.tasks, c.order[i], &WorkItem::id);
            EXPECT_EQ(reordered.tasks[i], was != held.tasks.end() ? *was : added);
        }
    }

    Workspace same = held;
    WorkspaceChanges nothing = changes({});
    nothing.changes = *held.changes;
    EXPECT_EQ(applyChanges(same, nothing), Applied::unchanged);
    EXPECT_EQ(same, held);

    WorkspaceChanges stale = changes({});
    stale.stale = true;
    stale.workspace.reset();
    WorkspaceChanges bare = changes({});
    bare.workspace.reset();
    WorkspaceChanges otherLog = changes({});
    otherLog.changes.log = "other";
    const struct
    {
        const char *what;
        WorkspaceChanges changes;
    } refused[] = {
        {"stale", stale},
        {"no workspace", bare},
        {"another log", otherLog},
        {"a new task without a place", changes({added})},
        {"a removal without places", changes({}, {id(1)})},
        {"placed after an unknown task", changes(sentOf({0}, false), {}, Places{"nobody"})},
        {"placed after a task that changed too", changes(sentOf({0, 1}, false), {}, Places{id(1), id(3)})},
        {"placed after a removed task", changes(sentOf({0}, false), {id(3)}, Places{id(3)})},
        {"a place for one task of two", changes(sentOf({0, 1}, false), {}, Places{id(3)})},
        {"a task sent twice", changes(sentOf({0, 0}, false), {}, Places{id(3), id(3)})},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        Workspace kept = held;
        EXPECT_EQ(applyChanges(kept, c.changes), Applied::refused);
        EXPECT_EQ(kept, held);
    }
    Workspace unmarked = held;
    unmarked.changes.reset();
    EXPECT_EQ(applyChanges(unmarked, changes({})), Applied::refused);
}

// What a change did to each task, as the service's log names it, reads the
// same through both readers: fields by their texts, a task without them whole,
// a field no text names refused where it stands. Taken with the changes, the
// removed tasks follow whole, and a changed task the log left out or named
// out of step is whole too.
TEST(WorkspaceChanges, NameWhatEachTaskChangedOrTheTaskWhole)
{
    const Value reply = parse(R"({"changes": {"log": "0f3c9a", "revision": 12}, "stale": false,
        "tasks": [
            {"id": "a", "boardId": "A", "title": "Water", "notes": "", "status": "To do", "priority": "None",
             "definitionOfDone": "", "commentCount": 0, "imageCount": 0, "position": 0, "deleted": false,
             "revision": 2, "createdAt": "2026-01-01T00:00:00.000Z", "updatedAt": "2026-01-02T00:00:00.000Z"},
            {"id": "b", "boardId": "A", "title": "Prune", "notes": "", "status": "Done", "priority": "High",
             "definitionOfDone": "", "commentCount": 1, "imageCount": 0, "position": 3, "deleted": false,
             "revision": 5, "createdAt": "2026-01-01T00:00:00.000Z", "updatedAt": "2026-01-02T00:00:00.000Z"}],
        "taskChanges": [{"id": "a", "fields": ["title", "revision", "allTasksOrder"]}, {"id": "b"}],
        "removed": ["c"], "placedAfter": ["", "a"]})");
    const WorkspaceChanges read = test::decodeBothWays<WorkspaceChanges>(reply);
    using F = TaskField;
    const std::vector<TaskChange> named{{.id = "a", .fields = std::vector{F::title, F::revision, F::allTasksOrder}},
                                        {.id = "b", .fields = std::nullopt}};
    EXPECT_EQ(read.taskChanges, named);
    EXPECT_TRUE(read.taskChanges[0].touches(F::allTasksOrder));
    EXPECT_FALSE(read.taskChanges[0].touches(F::status));
    EXPECT_TRUE(read.taskChanges[1].touches(F::status));
    EXPECT_EQ(decodeAs<WorkspaceChanges>(encode(read)), read);

    std::vector<TaskChange> all = named;
    all.push_back({.id = "c", .fields = std::nullopt});
    EXPECT_EQ(taskChangesOf(read), all);
    WorkspaceChanges outOfStep = read;
    std::swap(outOfStep.taskChanges[0], outOfStep.taskChanges[1]);
    WorkspaceChanges leftOut = read;
    leftOut.taskChanges.pop_back();
    for (const WorkspaceChanges &partial : {outOfStep, leftOut}) {
        const std::vector<TaskChange> whole = taskChangesOf(partial);
        ASSERT_EQ(whole.size(), 3u);
        EXPECT_FALSE(whole[1].fields) << "b";
    }
    EXPECT_FALSE(taskChangesOf(outOfStep)[0].fields) << "a, named where b stands";

    Value unknown = reply;
    unknown["taskChanges"][0]["fields"][1] = "colour";
    try {
        test::decodeBothWays<WorkspaceChanges>(unknown);
        ADD_FAILURE() << "decoded";
    } catch (const DecodeError &e) {
        EXPECT_EQ(e.path(), "taskChanges[0].fields[1]");
    }
}
