#include "tests/service/records/WorkspaceFixture.h"

#include <cstdio>
#include <string>

namespace quillmere::fixtures {

namespace {

std::string timestamp(int n)
{
    // Distinct, valid and ordered: minutes after a fixed start.
    const int day = 1 + n / 1440 % 28, hour = n / 60 % 24, minute = n % 60;
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-%02d-%02dT%02d:%02d:%02d.%03dZ", 1 + n / (1440 * 28) % 12, day, hour, minute,
                  n % 60, n % 1000);
    return buf;
}

template <class T> std::optional<T> sometimes(int n, int every, T value)
{
    return n % every == 0 ? std::optional<T>(std::move(value)) : std::nullopt;
}

Board board(int b)
{
    return Board{
        .id = "board-" + std::to_string(b),
        .name = "Project " + std::to_string(b) + " / \"Quillmere\"",
        .icon = sometimes(b, 2, std::string(BoardIcons::entries[static_cast<std::size_t>(b) % 67].name)),
        .position = b,
        .revision = 3 + b,
        .createdAt = sometimes(b, 3, timestamp(b)),
    };
}

WorkItem task(int t, int boards)
{
    return WorkItem{
        .id = "task-" + std::to_string(t),
        .taskKey = sometimes(t, 5, "QMR-" + std::to_string(100 + t)),
        .boardId = "board-" + std::to_string(t % boards),
        .title = "Make the sync resume after sleep, part " + std::to_string(t),
        .notes = t % 4 == 0 ? "" : "Notes with unicode “quotes” — and a newline\nfor task " + std::to_string(t),
        .planMarkdown = sometimes(t, 3, "# Plan\n\n- [ ] Reproduce\n- [ ] Fix\n- [ ] Test"),
        .issueType = t % 3 == 0 ? std::nullopt
                                : std::optional(t % 3 == 1 ? pairwell::IssueType::issue : pairwell::IssueType::bug),
        .status = kAllWorkStatuses[static_cast<std::size_t>(t) % kAllWorkStatuses.size()],
        .priority = kAllPriorities[static_cast<std::size_t>(t) % kAllPriorities.size()],
        .definitionOfDone = t % 2 == 0 ? "The tests pass and the change is reviewed." : "",
        .dueDate = sometimes(t, 4, "2025-0" + std::to_string(1 + t % 9) + "-15"),
        .commentCount = t % 7,
        .imageCount = t % 3,
        .position = t * 1024,
        .deleted = t % 17 == 0,
        .deletedAt = sometimes(t, 17, timestamp(t + 5)),
        .archivedAt = sometimes(t, 13, timestamp(t + 6)),
        .revision = 1 + t % 40,
        .createdAt = timestamp(t),
        .updatedAt = timestamp(t + 3),
        .recordedCompletionAt = t % 4 == 3 ? std::optional(timestamp(t + 9)) : std::nullopt,
    };
}

AgentRun::Approval approval(int r)
{
    using Question = AgentRun::Approval::Question;
    std::optional<std::vector<Question>> questions;
    if (r % 2 == 0)
        questions = std::vector<Question>{Question{
            .id = "q-" + std::to_string(r),
            .text = "Which database should the importer use?",
            .multiple = r % 4 == 0,
            .options = {{.id = "sqlite", .title = "SQLite", .details = "Local file"},
                        {.id = "pg", .title = "PostgreSQL", .details = "Server"}},
        }};
    return AgentRun::Approval{
        .id = "approval-" + std::to_string(r),
        .title = "Run the migration?",
        .details = "The agent wants to run `make migrate` in /srv/app.",
        .canApprove = r % 3 != 0,
        .questions = std::move(questions),
        .requestDigest = sometimes(r, 2, std::string(64, 'a')),
        .canReviewRemotely = sometimes(r, 3, r % 2 == 0),
    };
}

AgentRun run(int r)
{
    static constexpr const char *kStates[] = {"queued", "starting", "working",  "needs-input", "waiting-input",
                                              "review", "done",     "canceled", "failed",      "interrupted"};
    return AgentRun{
        .id = "run-" + std::to_string(r),
        .taskId = "task-" + std::to_string(r),
        .agent = kAllAgents[static_cast<std::size_t>(r) % kAllAgents.size()],
        .workingFolder = "/home/user/projects/app-" + std::to_string(r % 5),
        .state = kStates[r % 10],
        .threadId = sometimes(r, 2, "thread-" + std::to_string(r)),
        .pickedUpAt = sometimes(r, 2, timestamp(r + 1)),
        .updatedAt = sometimes(r, 3, timestamp(r + 2)),
        .summary = r % 5 == 0 ? "" : "Implemented the fix and added tests.",
        .approval = r % 10 == 3 ? std::optional(approval(r)) : std::nullopt,
        .resumableStop = sometimes(r, 4, r % 8 == 0),
        .awaitingProvider = sometimes(r, 5, true),
        .codexTurnId = sometimes(r, 6, "turn-" + std::to_string(r)),
        .stopRequestedAt = sometimes(r, 7, std::string(r % 14 == 0 ? "" : timestamp(r))),
        .model = sometimes(r, 2, std::string("gpt-5-codex")),
        .effort = sometimes(r, 4, std::string("high")),
        .usage = r % 3 == 0 ? std::optional(AgentRun::Usage{
                     .scope = AgentRun::Usage::Scope::turn,
                     .inputTokens = 1200 + r,
                     .outputTokens = sometimes(r, 2, std::int64_t{300}),
                     .contextLimit = std::int64_t{200000},
                     .contextUsed = sometimes(r, 2, std::int64_t{41000 + r}),
                     .costEstimateUSD = sometimes(r, 2, 0.1 * r + 0.05),
                 })
                            : std::nullopt,
        .taskWorkspace = sometimes(r, 2, AgentRun::TaskWorkspace{.worktree = "/tmp/wt/" + std::to_string(r)}),
        .startCommit = sometimes(r, 2, std::string("0123456789abcdef0123456789abcdef01234567")),
        .previewUrl = sometimes(r, 5, "http://127.0.0.1:" + std::to_string(3000 + r % 100) + "/"),
        .logPath = sometimes(r, 2, "/home/user/.local/share/logs/run-" + std::to_string(r) + ".log"),
        .changes = sometimes(r, 3, TaskChangesSummary{.files = r % 9, .added = 10 * r, .deleted = r}),
        .handoff = sometimes(r, 11, AgentRun::Handoff{.previousAgent = r % 22 == 0 ? "codex" : "aider"}),
    };
}

} // namespace

Workspace generatedWorkspace(const WorkspaceShape &shape)
{
    Workspace ws{
        .agentConnectionReady = true,
        .theme = pairwell::QuillmereTheme::graphite,
        .selectedBoard = "board-0",
        .preferencesRevision = 12,
        .revision = 9007199254740993, // beyond a double's exact integers
        .boards = {},
        .tasks = {},
        .agentRuns = {},
        .agentAssignments = {},
        .agentAttention = std::map<std::string, AgentAttentionPreference>{},
        .allTasksOrder = {},
        .changes = std::nullopt,
    };
    const int boards = shape.boards > 0 ? shape.boards : 1;
    for (int b = 0; b < boards; ++b)
        ws.boards.push_back(board(b));
    ws.tasks.reserve(static_cast<std::size_t>(shape.tasks));
    ws.allTasksOrder.reserve(static_cast<std::size_t>(shape.tasks));
    for (int t = 0; t < shape.tasks; ++t) {
        ws.tasks.push_back(task(t, boards));
        ws.allTasksOrder.push_back(ws.tasks.back().id);
        if (t % 9 == 0)
            (*ws.agentAttention)[ws.tasks.back().id] = AgentAttentionPreference{
                .pinned = sometimes(t, 2, true),
                .snoozeUntil = sometimes(t, 3, timestamp(t + 60)),
                .snoozedRunId = sometimes(t, 3, "run-" + std::to_string(t)),
                .snoozedApprovalId = std::nullopt,
            };
    }
    for (int r = 0; r < shape.runs && r < shape.tasks; ++r) {
        ws.agentRuns.push_back(run(r));
        ws.agentAssignments["task-" + std::to_string(r)] = ws.agentRuns.back().id;
    }
    return ws;
}

} // namespace quillmere::fixtures
