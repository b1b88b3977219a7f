#include "pairwell/json/Write.h"
#include "service/records/FastReply.h"
#include "service/records/Workspace.h"
#include "tests/service/records/WorkspaceFixture.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <new>
#include <simdjson.h>
#include <string>
#include <sys/resource.h>

// Counts live heap bytes so the benchmark can report the peak that one parse
// (and decode) needs on top of what was live before it.
namespace {

// Signed: a block allocated before counting began may be freed during it.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
// Counting costs a few atomics per allocation: it is on only while a peak
// is measured, so the timings carry none of it.
std::atomic<bool> g_counting{false};

void *countedAllocate(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (!g_counting.load(std::memory_order_relaxed))
        return p;
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void countedFree(void *p)
{
    if (!p)
        return;
    if (g_counting.load(std::memory_order_relaxed))
        g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}


} // namespace

void *operator new(std::size_t size)
{
    return countedAllocate(size);
}
void *operator new[](std::size_t size)
{
    return countedAllocate(size);
}
void operator delete(void *p) noexcept
{
    countedFree(p);
}
void operator delete[](void *p) noexcept
{
    countedFree(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    countedFree(p);
}

namespace {

using quillmere::Workspace;
namespace json = pairwell::json;

const std::string &snapshotText(int tasks)
{
    static std::map<int, std::string> texts;
    auto &text = texts[tasks];
    if (text.empty())
        text = json::write(encode(quillmere::fixtures::generatedWorkspace(
            {.tasks = tasks, .boards = std::max(1, tasks / 100), .runs = tasks / 4})));
    return text;
}

// Heap bytes at the peak of `work`, above what was live before it.
template <class Work> double peakHeapMegabytes(Work work)
{
    g_live.store(0);
    g_peak.store(0);
    g_counting.store(true);
    work();
    g_counting.store(false);
    return static_cast<double>(g_peak.load()) / 1e6;
}

double maxRssMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1e3; // kilobytes on Linux
}

void report(benchmark::State &state, const std::string &text, double peak)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["snapshot_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_heap_MB"] = peak;
    state.counters["max_rss_MB"] = maxRssMegabytes();
}

// Freeing the records is not decoding them (nor does a DOM parse free any):
// it is left out of the time.
void releaseUntimed(benchmark::State &state, Workspace &workspace)
{
    state.PauseTiming();
    workspace = Workspace();
    state.ResumeTiming();
}

void BM_SnapshotParse(benchmark::State &state)
{
    const std::string &text = snapshotText(static_cast<int>(state.range(0)));
    const double peak = peakHeapMegabytes([&] { benchmark::DoNotOptimize(json::parse(text)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
    report(state, text, peak);
}
BENCHMARK(BM_SnapshotParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SnapshotParseAndDecode(benchmark::State &state)
{
    const std::string &text = snapshotText(static_cast<int>(state.range(0)));
    const auto parseAndDecode = [&] { return json::decodeAs<Workspace>(json::parse(text)); };
    if (parseAndDecode().tasks.size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the snapshot did not decode every task");
    const double peak = peakHeapMegabytes([&] { benchmark::DoNotOptimize(parseAndDecode()); });
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAndDecode());
    report(state, text, peak);
}
BENCHMARK(BM_SnapshotParseAndDecode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SnapshotDecode(benchmark::State &state)
{
    const std::string &text = snapshotText(static_cast<int>(state.range(0)));
    const json::Value value = json::parse(text);
    const double peak = peakHeapMegabytes([&] { benchmark::DoNotOptimize(json::decodeAs<Workspace>(value)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(json::decodeAs<Workspace>(value));
    report(state, text, peak);
}
BENCHMARK(BM_SnapshotDecode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor the app's decoding is measured against: a bare DOM parse of the
// same bytes, building no records.
void BM_SnapshotSimdjsonParse(benchmark::State &state)
{
    const std::string &text = snapshotText(static_cast<int>(state.range(0)));
    simdjson::dom::parser parser;
    const double peak = peakHeapMegabytes([&] {
        simdjson::dom::parser fresh;
        benchmark::DoNotOptimize(fresh.parse(text).error());
    });
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson refused the snapshot");
        benchmark::DoNotOptimize(root);
    }
    report(state, text, peak);
}
BENCHMARK(BM_SnapshotSimdjsonParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the app does with a long snapshot: bytes to records through the fast
// reader, strict rules and all.
void BM_SnapshotFastDecode(benchmark::State &state)
{
    const std::string &text = snapshotText(static_cast<int>(state.range(0)));
    if (quillmere::decodeFast<Workspace>(text).tasks.size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the snapshot did not decode every task");
    const double peak = peakHeapMegabytes([&] { benchmark::DoNotOptimize(quillmere::decodeFast<Workspace>(text)); });
    for (auto _ : state) {
        Workspace workspace = quillmere::decodeFast<Workspace>(text);
        benchmark::DoNotOptimize(workspace);
        releaseUntimed(state, workspace);
    }
    report(state, text, peak);
}
BENCHMARK(BM_SnapshotFastDecode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same through the service client's road for a long reply: the whole
// line (envelope and data) in one pass, as the reader thread does it.
void BM_SnapshotReplyDecode(benchmark::State &state)
{
    std::string line = R"({"data":)" + snapshotText(static_cast<int>(state.range(0)))
                       + R"(,"id":"0b7cdb8e-5a2c-4b8e-9d59-6a8f0f0c1d2e"})";
    // The reader takes the line and hands it back, uncopied, as the app's
    // reader thread takes it from the pipe.
    const auto decode = [&] {
        quillmere::FastReply reply(std::move(line));
        Workspace workspace = reply.data<Workspace>();
        line = reply.takeLine();
        return workspace;
    };
    if (decode().tasks.size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the reply did not decode every task");
    const double peak = peakHeapMegabytes([&] { benchmark::DoNotOptimize(decode()); });
    for (auto _ : state) {
        Workspace workspace = decode();
        benchmark::DoNotOptimize(workspace);
        releaseUntimed(state, workspace);
    }
    report(state, line, peak);
}
BENCHMARK(BM_SnapshotReplyDecode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
