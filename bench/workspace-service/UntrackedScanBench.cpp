// "native_task_changes" on a folder of 100,000 small untracked files (an
// unignored node_modules), through the real service child, with "snapshot"
// asked over and over while it computes: how long the longest of those
// snapshots waited beside an idle one, how long the changes took, the size
// of their reply and the service's peak memory.
#include "bench/workspace-service/ChangedRepository.h"
#include "bench/workspace-service/ServiceChild.h"

#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using pairwell::json::Value;
using quillmere::bench::ServiceChild;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A repository with one commit and 100,000 untracked files of three lines.
const QTemporaryDir &untrackedRepository()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (made)
        return dir;
    made = true;
    const fs::path root = dir.path().toStdString();
    quillmere::bench::git(dir.path(), {"init", "-q"});
    std::ofstream(root / "README.md") << "readme\n";
    quillmere::bench::git(dir.path(), {"add", "-A"});
    quillmere::bench::git(dir.path(),
                          {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "base"});
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / "node_modules" / ("package-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i)
            std::ofstream(folder / ("file-" + std::to_string(i) + ".js"))
                << "module.exports = " << i << ";\n// package " << f << "\n\n";
    }
    return dir;
}

void BM_SnapshotDuringUntrackedScan(benchmark::State &state)
{
    const std::string folder = untrackedRepository().path().toStdString();
    for (auto _ : state) {
        QTemporaryDir profile;
        ServiceChild service(fs::path(profile.path().toStdString()) / "profile");
        const Value board = service.call("create_board", {{"name", "Scan"}})["data"]["board"];
        const Value revision = service.call("get_project_folder", {{"id", board["id"]}})["data"]["revision"];
        service.call("set_project_folder",
                     {{"id", board["id"]}, {"expectedRevision", revision}, {"workingFolder", folder}});
        const Value task = service.call("create_task", {{"boardId", board["id"]},
                                                        {"title", "Scan"},
                                                        {"notes", ""},
                                                        {"status", "To do"},
                                                        {"priority", "None"},
                                                        {"issueType", "Issue"}})["data"]["task"];
        std::vector<double> idle;
        for (int i = 0; i < 20; ++i) {
            const auto asked = Clock::now();
            service.call("snapshot");
            idle.push_back(millisSince(asked));
        }
        std::sort(idle.begin(), idle.end());

        const auto start = Clock::now();
        const std::string changesId = service.request("native_task_changes", {{"task", task["id"]}});
        std::string reply;
        double changesMs = 0, longest = 0;
        int snapshots = 0;
        while (reply.empty()) {
            const auto asked = Clock::now();
            const std::string snapshotId = service.request("snapshot");
            for (;;) {
                std::string line = service.nextLine();
                const Value v = pairwell::json::parse(line);
                if (!v.contains("id"))
                    continue;
                if (v["id"] == changesId) {
                    changesMs = millisSince(start);
                    reply = std::move(line);
                } else if (v["id"] == snapshotId) {
                    break;
                }
            }
            longest = std::max(longest, millisSince(asked));
            ++snapshots;
        }
        const Value changes = pairwell::json::parse(reply);
        if (!changes.contains("data"))
            state.SkipWithError("the changes failed");
        state.counters["snapshot_idle_median_ms"] = idle[idle.size() / 2];
        state.counters["snapshot_longest_ms"] = longest;
        state.counters["snapshots_meanwhile"] = snapshots;
        state.counters["changes_ms"] = changesMs;
        state.counters["reply_KiB"] = double(reply.size()) / 1024;
        state.counters["files_listed"] = double(changes["data"]["files"].size());
        state.counters["service_peak_KiB"] = double(service.peakKiB());
    }
}
BENCHMARK(BM_SnapshotDuringUntrackedScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
