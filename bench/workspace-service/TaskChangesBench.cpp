// "native_task_changes" on a generated repository of 2,000 changed files,
// whose diff is cut at 256 KiB, beside bare `git diff --numstat` and
// `git diff` of the same tree. The service's side runs in-process: the one
// git helper and the changes reader, as the operation runs them.
#include "bench/workspace-service/ChangedRepository.h"
#include "workspace-service/ChangesReader.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace quillmere::workspace;
using quillmere::bench::repository;

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "bench_task_changes";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void BM_ServiceTaskChanges(benchmark::State &state)
{
    app();
    const std::string folder = repository().path().toStdString();
    Git gitHelper({"/usr/bin", "/bin"});
    WorkerThread worker;
    std::size_t files = 0, diff = 0;
    bool truncated = false;
    for (auto _ : state) {
        const ChangesReader reader(gitHelper, worker,
                                   ChangesSource{.folder = folder, .base = std::nullopt, .runId = {}});
        const quillmere::TaskChangesResult result = QCoro::waitFor(reader.read());
        files = result.files.size();
        diff = result.diff.size();
        truncated = result.truncated;
    }
    state.counters["files"] = double(files);
    state.counters["diff_KiB"] = double(diff) / 1024;
    state.counters["truncated"] = truncated ? 1 : 0;
}
BENCHMARK(BM_ServiceTaskChanges)->Unit(benchmark::kMillisecond)->UseRealTime();

void bareGit(benchmark::State &state, const QStringList &args)
{
    app();
    const QString folder = repository().path();
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess p;
        p.start("git", QStringList{"-C", folder, "--no-pager"} + args);
        p.waitForFinished(-1);
        bytes = p.readAllStandardOutput().size();
    }
    state.counters["output_KiB"] = double(bytes) / 1024;
}

void BM_BareGitNumstat(benchmark::State &state)
{
    bareGit(state, {"diff", "--numstat", "-z", "-M", "HEAD"});
}
BENCHMARK(BM_BareGitNumstat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGitDiff(benchmark::State &state)
{
    bareGit(state, {"diff", "-M", "HEAD"});
}
BENCHMARK(BM_BareGitDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
