// The diff reader over a 256 KiB diff beside a bare line count, and a task
// file's verification of 10 MiB beside a bare SHA-256.

#include "pairwell/taskviews/TaskChanges.h"
#include "pairwell/taskviews/TaskFile.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <openssl/evp.h>

namespace {

std::string diffOf(std::size_t bytes)
{
    std::string diff;
    for (int file = 0; diff.size() < bytes; ++file) {
        const std::string path = "src/module" + std::to_string(file) + ".cpp";
        diff += "diff --git a/" + path + " b/" + path + "\nindex 1234567..89abcde 100644\n--- a/" + path +
                "\n+++ b/" + path + "\n@@ -1,40 +1,42 @@\n";
        for (int line = 0; line < 40; ++line)
            diff += (line % 5 == 0 ? "+" : line % 7 == 0 ? "-" : " ") + std::string("    value = compute(") +
                    std::to_string(line) + ");\n";
    }
    diff.resize(bytes);
    return diff;
}

const std::string &diff256()
{
    static const std::string diff = diffOf(256 * 1024);
    return diff;
}

void BareLineCount(benchmark::State &state)
{
    const std::string &diff = diff256();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const char *p = diff.data(), *end = p + diff.size(); (p = static_cast<const char *>(std::memchr(p, '\n', end - p)));
             ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * diff.size()));
}
BENCHMARK(BareLineCount);

void DiffLines(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::UnifiedDiff::lines(diff256()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * diff256().size()));
}
BENCHMARK(DiffLines);

void DiffPatches(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::UnifiedDiff::patches(diff256()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * diff256().size()));
}
BENCHMARK(DiffPatches);

std::vector<std::uint8_t> tenMiB()
{
    std::vector<std::uint8_t> bytes(10 * 1024 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    return bytes;
}

void BareSha256(benchmark::State &state)
{
    static const auto bytes = tenMiB();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BareSha256);

void VerifyTaskFile(benchmark::State &state)
{
    static const auto bytes = tenMiB();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    const pairwell::TaskFile file{.id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                                  .taskId = "t",
                                  .name = "big.bin",
                                  .contentType = "application/octet-stream",
                                  .byteCount = static_cast<std::int64_t>(bytes.size()),
                                  .sha256 = hex,
                                  .createdAt = ""};
    for (auto _ : state)
        file.verify(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(VerifyTaskFile);

} // namespace
