// The app's half of a task's changes on 2,000 changed files: the
// "native_task_changes" reply the service gives for the generated repository
// (its diff cut at 256 KiB), decoded as the app decodes a long reply, split
// into `patches`, and shown in the Changes tab until it has painted
// (offscreen), with the longest the GUI thread's event loop went without a
// turn meanwhile (it must stay under one frame). `Idle` is the same loop with
// nothing to do, the control for a loaded machine. The reply is computed
// once, untimed, by the service's own reader.
#include "bench/GuiStalls.h"
#include "bench/workspace-service/ChangedRepository.h"
#include "service/records/TaskWork.h"
#include "tests/model/ModelHarness.h"
#include "ui/task/pane/TaskChangesView.h"
#include "ui/task/pane/TaskDiffView.h"
#include "ui/task/pane/logic/TaskChangesLoader.h"
#include "workspace-service/ChangesReader.h"

#include <QApplication>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace quillmere;
using quillmere::bench::Stalls;
using quillmere::task::TaskChangesView;

namespace {

// The reply's "data" as the service writes it.
const std::string &changesData()
{
    static const std::string text = [] {
        workspace::Git git({"/usr/bin", "/bin"});
        workspace::WorkerThread worker;
        const workspace::ChangesReader reader(
            git, worker,
            workspace::ChangesSource{
                .folder = bench::repository().path().toStdString(), .base = std::nullopt, .runId = {}});
        const TaskChangesResult result = QCoro::waitFor(reader.read());
        if (result.files.size() != 2000 || !result.truncated)
            qFatal("the generated repository gave %zu files", result.files.size());
        return json::write(encode(result));
    }();
    return text;
}

void BM_DecodeChangesReply(benchmark::State &state)
{
    const std::string &data = changesData();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::decodeAs<TaskChangesResult>(json::parse(data)));
    state.counters["reply_KiB"] = double(data.size()) / 1024;
}
BENCHMARK(BM_DecodeChangesReply)->Unit(benchmark::kMillisecond);

void BM_Patches(benchmark::State &state)
{
    const std::string diff = json::decodeAs<TaskChangesResult>(json::parse(changesData())).diff;
    std::size_t files = 0;
    for (auto _ : state)
        files = pairwell::UnifiedDiff::patches(diff).size();
    state.counters["patches"] = double(files);
}
BENCHMARK(BM_Patches)->Unit(benchmark::kMillisecond);

void processUntil(const std::function<bool()> &done, const char *what)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000)
            qFatal("waited 30 s for %s", what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// From the reply's last byte read to the tab painted: the long reply is
// decoded on a worker thread, `patches`, the list and the first file's diff
// on the GUI thread.
void BM_ReplyToPaintedChangesTab(benchmark::State &state)
{
    const std::string &data = changesData();
    test::ModelHarness harness;
    harness.start();
    processUntil([&] { return harness.model().store().service().isReady(); }, "the service");
    double longestStall = 0;
    for (auto _ : state) {
        const std::size_t asked = harness.requests("native_task_changes").size();
        TaskChangesView view(harness.model(), test::task("t1"), std::nullopt);
        view.resize(520, 760);
        view.show();
        processUntil([&] { return harness.requests("native_task_changes").size() > asked; }, "the request");
        const json::Value request = harness.requests("native_task_changes").back();
        const QByteArray line =
            QByteArray::fromStdString("{\"data\":" + data + ",\"id\":" + json::write(request.at("id")) + "}\n");
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        Stalls stalls;
        emit harness.transport().bytesArrived(line);
        processUntil([&] { return view.loader().result().has_value() && view.diffView() != nullptr; }, "the diff");
        view.grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The gap that ends with the paint counts once the loop turns again.
        for (const int seen = stalls.ticks; stalls.ticks == seen;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestStall = std::max(longestStall, stalls.longest);
        if (view.loader().result()->files.size() != 2000)
            qFatal("the tab shows %zu files", view.loader().result()->files.size());
    }
    state.counters["longest_stall_ms"] = longestStall;
}
BENCHMARK(BM_ReplyToPaintedChangesTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void Idle(benchmark::State &state)
{
    bench::idleLoop(state);
}
BENCHMARK(Idle)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
