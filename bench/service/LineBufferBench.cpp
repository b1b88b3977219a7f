// The service's output cut into lines, against a bare memchr over the same
// bytes: the floor any line splitter has to pay.
#include "pairwell/io/ServiceLineBuffer.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// What one read from the child's pipe gives at most.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kTotal = 8 * 1024 * 1024;

std::string linesOf(std::size_t lineLength)
{
    std::string line(lineLength - 1, 'x');
    line += '\n';
    std::string bytes;
    bytes.reserve(kTotal + lineLength);
    while (bytes.size() < kTotal)
        bytes += line;
    return bytes;
}

void lineBuffer(benchmark::State &state)
{
    const std::string bytes = linesOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        pairwell::ServiceLineBuffer buffer;
        std::size_t lines = 0;
        for (std::size_t at = 0; at < bytes.size(); at += kChunk)
            lines += buffer.append(std::string_view(bytes).substr(at, kChunk)).size();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void bareMemchr(benchmark::State &state)
{
    const std::string bytes = linesOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t lines = 0;
        const char *at = bytes.data();
        const char *const end = at + bytes.size();
        while (const void *found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
            ++lines;
            at = static_cast<const char *>(found) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

} // namespace

BENCHMARK(lineBuffer)->Arg(100)->Arg(64 * 1024);
BENCHMARK(bareMemchr)->Arg(100)->Arg(64 * 1024);
