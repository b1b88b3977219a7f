#include "model/MoveDecisions.h"

#include "pairwell/json/Write.h"
#include "tests/model/Fixtures.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using test::task;

// One line per decision, so a table can state what each drop should do.
std::string describe(const DropDecision &decision)
{
    if (const auto *r = std::get_if<DropRefused>(&decision))
        return r->unsavedChanges ? "refused: unsaved" : "refused";
    if (const auto *m = std::get_if<DropMove>(&decision)) {
        std::string out = "move " + m->task.id + " to " + std::string(json::textOf(m->status));
        if (m->anchor)
            out += (m->before ? " before " : " after ") + *m->anchor;
        return out;
    }
    const auto &r = std::get<DropReorder>(decision);
    std::string out = (r.staged ? "stage " : "") + std::string(r.name) + " " + pairwell::json::write(r.input);
    if (r.fromSortedColumn)
        out += " sorted";
    return out;
}

TEST(DropDecision, DecidesEachDropFromPageAndOrder)
{
    // Project A: In progress w1, w2 (B's w3 between them on the all page),
    // To do t1, Done d1, d2.
    WorkItem urgent = task("w2", "A", WorkStatus::working, 2, Priority::urgent);
    Workspace w = test::workspace({task("w1", "A", WorkStatus::working, 1, Priority::low), urgent,
                                   task("w3", "B", WorkStatus::working, 1), task("t1", "A", WorkStatus::todo, 0),
                                   task("d1", "A", WorkStatus::done, 1), task("d2", "A", WorkStatus::done, 2)},
                                  {test::board("A"), test::board("B")}, {"w1", "w3", "w2"});
    Workspace notReady = w;
    notReady.agentConnectionReady = std::nullopt;

    const auto project = WorkspacePage::board("A");
    const auto all = WorkspacePage::all();
    const EffectiveViewOptions manual{};
    const EffectiveViewOptions byPriority{.priority = {}, .sort = BoardSort::high, .doneOrder = {}};
    const EffectiveViewOptions manualDone{
        .priority = {}, .sort = BoardSort::manual, .doneOrder = pairwell::DoneOrder::manual};
    const struct
    {
        const char *why;
        const Workspace *workspace;
        WorkspacePage page;
        EffectiveViewOptions options;
        bool dirty;
        const char *id;
        WorkStatus status;
        std::optional<std::string> anchor;
        bool before;
        std::string expected;
    } cases[] = {
        {"onto itself", &w, project, manual, false, "w1", WorkStatus::working, "w1", true, "refused"},
        {"unknown task", &w, project, manual, false, "zz", WorkStatus::working, {}, true, "refused"},
        {"unsaved edits", &w, project, manual, true, "w1", WorkStatus::done, {}, true, "refused: unsaved"},
        {"send without agent connection",
         &notReady,
         project,
         manual,
         true,
         "t1",
         WorkStatus::sent,
         {},
         true,
         "refused"},
        {"to do inside to do", &w, project, manual, false, "t1", WorkStatus::todo, {}, true, "refused"},
        {"into to do drops the anchor", &w, project, manual, false, "w1", WorkStatus::todo, "t1", false,
         "move w1 to To do"},
        {"done inside a dated done column", &w, project, manual, false, "d1", WorkStatus::done, "d2", true, "refused"},
        {"into a dated done column", &w, project, manual, false, "w1", WorkStatus::done, "d2", true, "move w1 to Done"},
        {"reorder in a manual project column", &w, project, manual, false, "w2", WorkStatus::working, "w1", true,
         "move w2 to In progress before w1"},
        {"manual done column on a project page", &w, project, manualDone, false, "d2", WorkStatus::done, "d1", false,
         "move d2 to Done after d1"},
        {"reorder in a sorted column", &w, project, byPriority, false, "w1", WorkStatus::working, "w2", true,
         R"(reorder_tasks {"boardId":"A","expectedRevision":9,"status":"In progress","taskIds":["w1","w2"]} sorted)"},
        {"into a sorted column from another", &w, project, byPriority, false, "t1", WorkStatus::working, "w2", true,
         "move t1 to In progress"},
        {"all page honours the anchor", &w, all, manual, false, "t1", WorkStatus::working, "w3", false,
         R"(reorder_all_tasks {"expectedRevision":9,"status":"In progress","taskIds":["w1","w3","t1","w2"]})"},
        {"all page, sorted, from another column: the end", &w, all, byPriority, false, "t1", WorkStatus::working, "w3",
         true, R"(reorder_all_tasks {"expectedRevision":9,"status":"In progress","taskIds":["w1","w3","w2","t1"]})"},
        {"anchor outside the column: the end", &w, all, manual, false, "w1", WorkStatus::working, "d1", true,
         R"(reorder_all_tasks {"expectedRevision":9,"status":"In progress","taskIds":["w3","w2","w1"]})"},
        {"all page manual done column", &w, all, manualDone, false, "d2", WorkStatus::done, "d1", true,
         R"(reorder_all_tasks {"expectedRevision":9,"status":"Done","taskIds":["d2","d1"]})"},
        {"to the agent on a project page",
         &w,
         project,
         manual,
         false,
         "t1",
         WorkStatus::sent,
         {},
         true,
         "move t1 to Sent to agent"},
        {"to the agent on the all page is staged",
         &w,
         all,
         manual,
         false,
         "t1",
         WorkStatus::sent,
         {},
         true,
         R"(stage reorder_all_tasks {"expectedRevision":9,"status":"Sent to agent","taskIds":["t1"]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const DropContext context{
            .workspace = c.workspace, .page = c.page, .options = c.options, .draftDirty = c.dirty};
        EXPECT_EQ(describe(decideDrop(context, c.id, c.status, c.anchor, c.before)), c.expected);
    }
}

} // namespace
} // namespace quillmere
