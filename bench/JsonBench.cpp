#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"

#include <benchmark/benchmark.h>

namespace {

pairwell::json::Value sampleRecords(int count)
{
    pairwell::json::Value tasks = pairwell::json::Value::array();
    for (int i = 0; i < count; ++i)
        tasks.push_back({{"id", "task-" + std::to_string(i)},
                         {"title", "Write the release notes / part " + std::to_string(i)},
                         {"position", i * 1.5},
                         {"revision", i}});
    return {{"tasks", tasks}};
}

void BM_WriteSorted(benchmark::State &state)
{
    const auto value = sampleRecords(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = pairwell::json::write(value);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteSorted)->Arg(1000)->Arg(10000);

void BM_Parse(benchmark::State &state)
{
    const std::string text = pairwell::json::write(sampleRecords(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000);

} // namespace
