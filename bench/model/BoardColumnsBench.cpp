#include "model/BoardColumns.h"
#include "pairwell/json/Write.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

using namespace quillmere;

constexpr int kTasks = 10'000;
constexpr int kProjects = 20;

std::string timestamp(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "2025-%02d-%02dT%02d:%02d:%02d.%03dZ", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i / 60) % 60, i % 1000);
    return text;
}

// A prefix and a number. Appending keeps GCC 12 quiet: `"P" + std::to_string(n)`
// inserts at the front, where its -Wrestrict check misreads the copy in
// optimised builds.
std::string numbered(const char *prefix, int n)
{
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

// A workspace of `kTasks` tasks spread over `projects` projects and every
// column, with a few trashed and archived ones.
Workspace generated(int projects)
{
    Workspace w{.agentConnectionReady = true,
                .theme = pairwell::QuillmereTheme::light,
                .selectedBoard = "",
                .preferencesRevision = 1,
                .revision = 1,
                .boards = {},
                .tasks = {},
                .agentRuns = {},
                .agentAssignments = {},
                .agentAttention = {},
                .allTasksOrder = {},
                .changes = std::nullopt};
    for (int p = 0; p < projects; ++p)
        w.boards.push_back(Board{.id = numbered("P", p),
                                 .name = "Project",
                                 .icon = {},
                                 .position = p,
                                 .revision = 1,
                                 .createdAt = {}});
    for (int i = 0; i < kTasks; ++i) {
        const std::string id = numbered("T", i);
        w.tasks.push_back(WorkItem{
            .id = id,
            .taskKey = numbered("QUI-", i),
            .boardId = numbered("P", i % projects),
            .title = numbered("Task number ", i),
            .notes = "Some notes about the work to do.",
            .planMarkdown = {},
            .issueType = i % 5 == 0 ? std::optional(pairwell::IssueType::bug) : std::nullopt,
            .status = kAllWorkStatuses[static_cast<std::size_t>(i % 4)],
            .priority = kAllPriorities[static_cast<std::size_t>(i % 5)],
            .definitionOfDone = "",
            .dueDate = {},
            .commentCount = 0,
            .imageCount = 0,
            .position = (i * 7919) % kTasks,
            .deleted = i % 97 == 0,
            .deletedAt = {},
            .archivedAt = i % 89 == 0 ? std::optional(timestamp(i)) : std::nullopt,
            .revision = 1,
            .createdAt = timestamp(i),
            .updatedAt = timestamp(i),
            .recordedCompletionAt = i % 4 == 3 ? std::optional(timestamp(i + 7)) : std::nullopt,
        });
        if (i % 3 == 0)
            w.allTasksOrder.push_back(id);
    }
    return w;
}

// Recomputes all four columns, as the board does after a snapshot in which
// one task moved.
void recomputeColumns(benchmark::State &state, int projects, WorkspacePage page, BoardSort sort)
{
    Workspace w = generated(projects);
    const EffectiveViewOptions options{.priority = {}, .sort = sort, .doneOrder = pairwell::DoneOrder::recent};
    std::size_t shown = 0;
    int turn = 0;
    for (auto _ : state) {
        WorkItem &changed = w.tasks[static_cast<std::size_t>(turn++ % kTasks)];
        changed.position += 1;
        changed.status = kAllWorkStatuses[static_cast<std::size_t>(turn % 4)];
        const BoardColumns columns(&w, page, options, "");
        shown = 0;
        for (WorkStatus status : kAllWorkStatuses)
            shown += columns.column(status, true).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = static_cast<double>(shown);
}

void ProjectPageOneProject(benchmark::State &state)
{
    recomputeColumns(state, 1, WorkspacePage::board("P0"), BoardSort::manual);
}
void ProjectPageOfTwenty(benchmark::State &state)
{
    recomputeColumns(state, kProjects, WorkspacePage::board("P3"), BoardSort::manual);
}
void AllProjectsPage(benchmark::State &state)
{
    recomputeColumns(state, kProjects, WorkspacePage::all(), BoardSort::manual);
}
void AllProjectsPageByPriority(benchmark::State &state)
{
    recomputeColumns(state, kProjects, WorkspacePage::all(), BoardSort::high);
}

void SearchAllProjects(benchmark::State &state)
{
    const Workspace w = generated(kProjects);
    const EffectiveViewOptions options{};
    for (auto _ : state) {
        const BoardColumns columns(&w, WorkspacePage::all(), options, "number 42");
        std::size_t shown = 0;
        for (WorkStatus status : kAllWorkStatuses)
            shown += columns.column(status, true).size();
        benchmark::DoNotOptimize(shown);
    }
}

void DecodeSnapshot(benchmark::State &state)
{
    const std::string text = pairwell::json::write(encode(generated(kProjects)));
    for (auto _ : state) {
        Workspace w = pairwell::json::decodeAs<Workspace>(pairwell::json::parse(text));
        benchmark::DoNotOptimize(w);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(ProjectPageOneProject)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectPageOfTwenty)->Unit(benchmark::kMillisecond);
BENCHMARK(AllProjectsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(AllProjectsPageByPriority)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchAllProjects)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
