#include "tests/companion-host/CompanionHostHarness.h"

#include "companion-host/PhoneProjection.h"
#include "tests/support/AgentRuns.h"

namespace quillmere::test {
namespace {

using companion::projection;
using companion::ProjectionSwitches;
using companion::TicketSnapshot;
using Phase = pairwell::PhoneRunSummary::Phase;

const pairwell::Uuid kWorkspace = *pairwell::Uuid::parse("12345678-1234-4234-8234-123456789ABC");

// The phone shows no run without the date it changed.
AgentRun run(std::string id, std::string taskId, std::string state)
{
    AgentRun r = agentRun(std::move(id), std::move(taskId), std::move(state));
    r.updatedAt = "2025-03-01T10:00:00.000Z";
    return r;
}

pairwell::PhoneSnapshot project(const Workspace &w, ProjectionSwitches switches = {})
{
    TicketSnapshot ticket;
    ticket.workspace = w;
    return projection(ticket, kWorkspace, switches, "Test computer", pairwell::Timestamp{1});
}

TEST(Projection, RunPhasesAndStopOffers)
{
    struct Row
    {
        std::string state;
        bool awaiting, stopRequested, stopsOn;
        Phase phase;
        std::optional<bool> canRequestStop, stopShown;
    };
    const Row rows[] = {
        {"queued", false, false, true, Phase::queued, true, {}},
        {"working", false, false, true, Phase::working, true, {}},
        {"working", true, false, true, Phase::awaitingProvider, true, {}},
        {"working", false, true, true, Phase::awaitingProvider, {}, true},
        {"needs-input", false, false, true, Phase::needsInput, true, {}},
        {"waiting-input", false, false, true, Phase::needsInput, {}, {}},
        {"review", false, false, true, Phase::review, {}, {}},
        {"done", false, false, true, Phase::completed, {}, {}},
        {"canceled", false, false, true, Phase::stopped, {}, {}},
        {"failed", false, false, true, Phase::failed, {}, {}},
        {"interrupted", false, false, true, Phase::interrupted, {}, {}},
        {"paused", false, false, true, Phase::unknown, {}, {}},
        {"working", false, true, false, Phase::awaitingProvider, {}, {}},
        {"queued", false, false, false, Phase::queued, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state + (row.stopsOn ? " with paired stops" : " without"));
        AgentRun r = run("r1", "t1", row.state);
        if (row.awaiting)
            r.awaitingProvider = true;
        if (row.stopRequested)
            r.stopRequestedAt = "";
        Workspace w = workspace({task("t1", "A", WorkStatus::working)});
        w.agentRuns = {r};
        w.agentAssignments["t1"] = "r1";
        const auto snapshot = project(w, {.pairedStops = row.stopsOn});
        ASSERT_EQ(snapshot.tasks.size(), 1u);
        ASSERT_TRUE(snapshot.tasks[0].runSummary);
        EXPECT_EQ(snapshot.tasks[0].runSummary->phase, row.phase);
        EXPECT_EQ(snapshot.tasks[0].runSummary->canRequestStop, row.canRequestStop);
        EXPECT_EQ(snapshot.tasks[0].runSummary->stopRequested, row.stopShown);
    }
}

TEST(Projection, RunChoiceDispatchErrorsAndStopRights)
{
    // Two runs for one task, neither assigned: the first one counts.
    Workspace w = workspace({task("t1")});
    w.agentRuns = {run("r1", "t1", "failed"), run("r2", "t1", "working")};
    auto s = project(w, {.pairedStops = true});
    EXPECT_EQ(s.tasks[0].runSummary->id, "r1");
    EXPECT_EQ(s.tasks[0].agentDispatchError, "See this task on your computer for details.");
    EXPECT_FALSE(s.tasks[0].assigned);

    w.agentRuns[0].pickedUpAt = "2025-03-01T09:30:00Z";
    EXPECT_FALSE(project(w).tasks[0].agentDispatchError) << "picked up";
    w.agentRuns[0] = run("r1", "t1", "canceled");
    EXPECT_FALSE(project(w).tasks[0].agentDispatchError);
    w = workspace({task("t1", "A", WorkStatus::done)});
    w.agentRuns = {run("r1", "t1", "failed")};
    EXPECT_FALSE(project(w).tasks[0].agentDispatchError) << "only a task to do";

    // Assigned to a run the list lacks: no pickup, the first run, no stop.
    w = workspace({task("t1", "A", WorkStatus::working)});
    w.agentRuns = {run("r1", "t1", "working")};
    w.agentAssignments["t1"] = "gone";
    s = project(w, {.pairedStops = true});
    EXPECT_TRUE(s.tasks[0].assigned);
    EXPECT_FALSE(s.tasks[0].agentPickup);
    EXPECT_EQ(s.tasks[0].runSummary->id, "r1");
    EXPECT_FALSE(s.tasks[0].runSummary->canRequestStop);

    // An archived task never offers a stop.
    WorkItem archived = task("t1", "A", WorkStatus::sent);
    archived.archivedAt = "2025-03-02T00:00:00Z";
    w = workspace({archived});
    w.agentRuns = {run("r1", "t1", "working")};
    w.agentAssignments["t1"] = "r1";
    EXPECT_FALSE(project(w, {.pairedStops = true}).tasks[0].runSummary->canRequestStop);
}

TEST(Projection, TrashIssueTypesAndAnEmptyWorkspace)
{
    WorkItem a = task("a"), b = task("b"), c = task("c"), kept = task("kept");
    a.deleted = b.deleted = c.deleted = true;
    a.deletedAt = "2025-03-01T00:00:00Z";
    c.deletedAt = "2025-03-05T00:00:00Z";
    const auto s = project(workspace({a, b, kept, c}));
    ASSERT_EQ(s.tasks.size(), 1u);
    EXPECT_EQ(s.tasks[0].issueType, pairwell::IssueType::issue) << "always sent";
    ASSERT_TRUE(s.trashedTasks);
    std::vector<std::string> order;
    for (const auto &t : *s.trashedTasks)
        order.push_back(t.id);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"})) << "newest first, undated last";

    const auto empty = project(workspace({}, {}));
    EXPECT_TRUE(empty.projects.empty());
    EXPECT_TRUE(empty.tasks.empty());
    ASSERT_TRUE(empty.trashedTasks);
    EXPECT_TRUE(empty.trashedTasks->empty());
    EXPECT_EQ(empty.workspaceID, kWorkspace);
    EXPECT_EQ(empty.hostName, "Test computer");
    for (const auto &flag :
         {empty.noteEditing, empty.fieldEditing, empty.cardMetadata, empty.dispatchComments, empty.taskOverrides,
          empty.bulkArchive, empty.taskReordering, empty.taskOrganization, empty.taskPlans, empty.taskTypes,
          empty.commentActivity, empty.completionDates, empty.taskUpdateDates, empty.revisionWithdrawal,
          empty.runSummaries, empty.keepsProviderActivityOnHost, empty.taskChanges})
        EXPECT_EQ(flag, true);
    EXPECT_FALSE(empty.pairedMessages);
}

} // namespace
} // namespace quillmere::test
