// What the task work pane and the git actions wait on, through the real
// service child: "native_task_changes" and "native_task_commit_preview" of a
// task whose own checkout (a git worktree of the project's repository) has
// 200 changed files, staged. Each request's round trip, from the request
// to its reply read; the medians and 90th percentiles of the rounds.
#include "bench/workspace-service/ChangedRepository.h"
#include "bench/workspace-service/ServiceChild.h"

#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>

namespace {

using pairwell::json::Value;
using quillmere::bench::ServiceChild;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFiles = 200;

QString text(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

std::string output(const fs::path &folder, const QStringList &args)
{
    QProcess p;
    p.start("git", QStringList{"-C", text(folder)} + args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toStdString();
}

// The project's repository, and the task's own checkout made from its first
// commit, with every file changed and staged.
struct Checkout
{
    QTemporaryDir dir;
    fs::path project, worktree;
    std::string start;
};

const Checkout &checkout()
{
    static Checkout made;
    static bool done = false;
    if (done)
        return made;
    done = true;
    made.project = fs::path(made.dir.path().toStdString()) / "project";
    made.worktree = fs::path(made.dir.path().toStdString()) / "task";
    fs::create_directories(made.project);
    const auto write = [](const fs::path &root, int i, bool changed) {
        const fs::path folder = root / ("src" + std::to_string(i % 10));
        fs::create_directories(folder);
        std::ofstream out(folder / ("file" + std::to_string(i) + ".txt"));
        for (int line = 0; line < 40 + (changed ? 2 : 0); ++line)
            out << (changed && line % 10 == 0 ? "changed " : "line ") << line << " of file " << i << '\n';
    };
    quillmere::bench::git(text(made.project), {"init", "-q", "-b", "main"});
    for (int i = 0; i < kFiles; ++i)
        write(made.project, i, false);
    quillmere::bench::git(text(made.project), {"add", "-A"});
    quillmere::bench::git(text(made.project),
                          {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "base"});
    made.start = output(made.project, {"rev-parse", "HEAD"});
    quillmere::bench::git(text(made.project), {"worktree", "add", "-q", "-b", "task", text(made.worktree)});
    for (int i = 0; i < kFiles; ++i)
        write(made.worktree, i, true);
    quillmere::bench::git(text(made.worktree), {"add", "-A"});
    return made;
}

// A task of a project in that repository whose newest run, ended, worked in
// the checkout: written into the store as the run's end leaves it.
Value taskWithCheckout(ServiceChild &service, const fs::path &profile)
{
    const Checkout &c = checkout();
    const Value board = service.call("create_board", {{"name", "Bench"}})["data"]["board"];
    const Value revision = service.call("get_project_folder", {{"id", board["id"]}})["data"]["revision"];
    service.call("set_project_folder",
                 {{"id", board["id"]}, {"expectedRevision", revision}, {"workingFolder", c.project.string()}});
    const Value task = service.call("create_task", {{"boardId", board["id"]},
                                                    {"title", "Bench"},
                                                    {"notes", ""},
                                                    {"status", "To do"},
                                                    {"priority", "None"},
                                                    {"issueType", "Issue"}})["data"]["task"];
    sqlite3 *db = nullptr;
    sqlite3_open((profile / "quillmere.sqlite").c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO agent_runs (id, task_id, agent, working_folder, state, created_at, updated_at, "
                       "summary, permission_mode, worktree, start_commit, prompt) VALUES ('bench-run', ?1, "
                       "'claude-code', ?2, 'review', '2026-12-01T10:00:00.000Z', '2026-12-01T10:00:00.000Z', '', "
                       "'default', ?2, ?3, '')",
                       -1, &insert, nullptr);
    const std::string id = task["id"], worktree = c.worktree.string();
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, worktree.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, c.start.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return service.call("get_task", {{"id", task["id"]}})["data"]["task"];
}

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(p * double(samples.size())))];
}

void roundTrips(benchmark::State &state, const std::string &name, bool byTask)
{
    QTemporaryDir folder;
    const fs::path profile = fs::path(folder.path().toStdString()) / "profile";
    ServiceChild service(profile);
    const Value task = taskWithCheckout(service, profile);
    const Value input =
        byTask ? Value{{"task", task["id"]}} : Value{{"id", task["id"]}, {"expectedRevision", task["revision"]}};
    // The first answer, untimed: the files' pages in the kernel's cache.
    const Value first = service.call(name, input);
    if (!first.contains("data")) {
        state.SkipWithError(first.dump().c_str());
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto asked = Clock::now();
        const Value reply = service.call(name, input);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        if (!reply.contains("data"))
            state.SkipWithError(reply.dump().c_str());
    }
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p90_ms"] = percentile(samples, 0.9);
    if (byTask)
        state.counters["files"] = double(first["data"]["files"].size());
    else
        state.counters["files"] = double(first["data"]["changes"].size());
}

void BM_TaskChanges200(benchmark::State &state)
{
    roundTrips(state, "native_task_changes", true);
}
BENCHMARK(BM_TaskChanges200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_CommitPreview200(benchmark::State &state)
{
    roundTrips(state, "native_task_commit_preview", false);
}
BENCHMARK(BM_CommitPreview200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace
