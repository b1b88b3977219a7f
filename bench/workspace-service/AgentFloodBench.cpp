// An agent that floods: the fake agent writes 100,000 tool-output lines as
// fast as it can while "snapshot" requests keep coming. Reports how fast the
// service stores the events beside a bare SQLite insert of the same rows in
// the same run (`rate_over_bare`), how long a snapshot waits meanwhile against its idle time, and the
// service's peak memory. The same for a flood of streamed deltas into one
// row (a command's output in Codex, a reply in Gemini), which also reports
// whether the row kept the newest text.
#include "bench/workspace-service/ServiceChild.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using pairwell::json::Value;
using quillmere::bench::ServiceChild;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// How many lines each flood writes: 100,000, or QUILLMERE_FLOOD_LINES.
int floodLines()
{
    const char *given = std::getenv("QUILLMERE_FLOOD_LINES");
    const int lines = given ? std::atoi(given) : 0;
    return lines > 0 ? lines : 100'000;
}
const int kLines = floodLines();

std::vector<std::string> environmentOf(const QProcessEnvironment &environment)
{
    std::vector<std::string> entries;
    for (const QString &name : environment.keys())
        entries.push_back((name + "=" + environment.value(name)).toStdString());
    return entries;
}

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One Bash tool call per line, each its own conversation row.
std::vector<nlohmann::json> scenario()
{
    using Json = nlohmann::json;
    const Json line{{"type", "assistant"},
                    {"message",
                     {{"id", "m{{i}}"},
                      {"model", "claude"},
                      {"content",
                       {{{"type", "tool_use"},
                         {"id", "tool-{{i}}"},
                         {"name", "Bash"},
                         {"input", {{"command", "echo line {{i}} of the flood"}}}}}}}}};
    return {{{"expect", {{"type", "control_request"}}}},
            {{"expect", {{"type", "user"}}}},
            {{"out", {{"type", "system"}, {"subtype", "init"}, {"session_id", "flood"}}}},
            {{"flood", {{"count", kLines}, {"line", line}}}},
            {{"out", {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", "Flooded."}}}},
            {{"waitEof", true}}};
}

const int kDeltas = kLines;
constexpr const char *kNewest = "the newest line of the flood\n";

// One command whose output comes in 100,000 deltas, then the end of the turn.
std::vector<nlohmann::json> codexDeltas()
{
    using Json = nlohmann::json;
    using namespace quillmere::workspace::test;
    const auto delta = [](const std::string &text) {
        return Json{{"method", "item/commandExecution/outputDelta"}, {"params", {{"itemId", "call-1"}, {"delta", text}}}};
    };
    return then(codexOpening(),
                {say({{"method", "item/started"},
                      {"params", {{"item", {{"type", "commandExecution"}, {"id", "call-1"}, {"command", "make"}}}}}}),
                 {{"flood", {{"count", kDeltas}, {"line", delta("compiling unit {{i}} of the build\n")}}}},
                 say(delta(kNewest)),
                 say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
                 {{"waitEof", true}}});
}

// One reply in 100,000 chunks, then the end of the prompt; with
// `ownReplies`, each chunk names a reply of its own (a row each).
std::vector<nlohmann::json> geminiChunks(bool ownReplies = false)
{
    using Json = nlohmann::json;
    using namespace quillmere::workspace::test;
    const auto chunk = [ownReplies](const std::string &text) {
        Json update{{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}};
        if (ownReplies)
            update["messageId"] = "m{{i}}";
        return Json{{"jsonrpc", "2.0"},
                    {"method", "session/update"},
                    {"params", {{"sessionId", "sess-g"}, {"update", update}}}};
    };
    return then(geminiOpening(),
                {{{"flood", {{"count", kDeltas}, {"line", chunk("part {{i}} of a long reply\n")}}}},
                 say(chunk(kNewest)),
                 say({{"jsonrpc", "2.0"}, {"id", "{{p}}"}, {"result", {{"stopReason", "end_turn"}}}}),
                 {{"waitEof", true}}});
}

// Rows per second, and the processor time one row took (microseconds).
struct BareInsert
{
    double rowsPerSecond;
    double cpuMicrosPerRow;
};
BareInsert bareInsert();

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double snapshotMillis(ServiceChild &service)
{
    const auto start = Clock::now();
    service.call("snapshot");
    return millisSince(start);
}

// A run of `agent` playing `steps` in a workspace of 200 tasks, with
// "snapshot" asked every 5 ms until the run is in review. `lines` is what the
// agent writes, for the rate; `oneRow`: they all stream into one row.
void measureFlood(benchmark::State &state, const std::string &agent, const std::string &persona,
                  const std::vector<nlohmann::json> &steps, int lines, bool oneRow)
{
    for (auto _ : state) {
        quillmere::test::FakeAgent fake;
        fake.script(steps, persona);
        std::string pattern = (fs::temp_directory_path() / "floodbench-XXXXXX").string();
        const fs::path root = ::mkdtemp(pattern.data());
        ServiceChild service(root / "profile", environmentOf(fake.environment()));
        service.call("set_connection", {{"enabled", true}});
        service.call("set_agent_settings",
                     {{"defaultAgent", agent}, {"workingFolder", root.string()}, {"permissionMode", "manual"}});
        const std::string board = service.call("create_board", {{"name", "Flood"}})["data"]["board"]["id"];
        // A workspace of some size, so a snapshot costs what it costs in use.
        for (int i = 0; i < 200; ++i)
            service.call("create_task", {{"boardId", board},
                                         {"title", "Task " + std::to_string(i)},
                                         {"notes", "n"},
                                         {"status", "To do"},
                                         {"priority", "None"},
                                         {"issueType", "Issue"}});
        std::vector<double> idle;
        for (int i = 0; i < 50; ++i)
            idle.push_back(snapshotMillis(service));
        std::sort(idle.begin(), idle.end());

        const long idleKiB = service.peakKiB();
        const Value task = service.call("create_task", {{"boardId", board},
                                                        {"title", "Flood"},
                                                        {"notes", ""},
                                                        {"status", "Sent to agent"},
                                                        {"priority", "None"},
                                                        {"issueType", "Issue"}})["data"]["task"];
        const auto start = Clock::now();
        const double cpuBefore = service.cpuSeconds();
        std::vector<double> during;
        for (;;) {
            const auto asked = Clock::now();
            const Value snapshot = service.call("snapshot")["data"];
            during.push_back(millisSince(asked));
            if (!snapshot["agentRuns"].empty() && snapshot["agentRuns"][0]["state"] == "review")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double storedMs = millisSince(start);
        const double serviceCpu = service.cpuSeconds() - cpuBefore;
        const Value page = service.call("native_task_conversation", {{"task", task["id"]}})["data"];
        if (page["events"].empty())
            state.SkipWithError("no events were stored");
        // Where one row took the flood, it holds its newest line.
        if (oneRow) {
            const std::string text = page["events"].back()["text"];
            state.counters["row_kept_newest"] = text.ends_with(kNewest) ? 1 : 0;
            state.counters["row_KiB"] = double(text.size()) / 1024;
        }
        state.counters["lines_per_s"] = lines / (storedMs / 1000.0);
        // What the service's threads spent on a line, all told (the snapshots
        // answered meanwhile included): the rate moves with the machine's
        // other work, this far less.
        state.counters["service_cpu_us_per_line"] = serviceCpu * 1e6 / lines;
        // Its floor, measured right after it on the same machine: one row a line.
        if (!oneRow) {
            const BareInsert bare = bareInsert();
            state.counters["bare_rows_per_s"] = bare.rowsPerSecond;
            state.counters["rate_over_bare"] = lines / (storedMs / 1000.0) / bare.rowsPerSecond;
            state.counters["bare_cpu_us_per_row"] = bare.cpuMicrosPerRow;
        }
        state.counters["snapshot_idle_median_ms"] = idle[idle.size() / 2];
        state.counters["snapshot_idle_p90_ms"] = idle[idle.size() * 9 / 10];
        state.counters["snapshot_idle_p99_ms"] = idle[idle.size() * 99 / 100];
        state.counters["snapshot_idle_worst_ms"] = idle.back();
        std::sort(during.begin(), during.end());
        state.counters["snapshot_median_during_flood_ms"] = during[during.size() / 2];
        state.counters["snapshot_p90_during_flood_ms"] = during[during.size() * 9 / 10];
        state.counters["snapshot_p99_during_flood_ms"] = during[during.size() * 99 / 100];
        state.counters["snapshot_worst_during_flood_ms"] = during.back();
        state.counters["snapshot_p99_over_idle"] = during[during.size() * 99 / 100] / idle[idle.size() * 99 / 100];
        state.counters["service_peak_KiB"] = double(service.peakKiB());
        // What the run added: the goal is a bound however long it floods.
        state.counters["service_idle_KiB"] = double(idleKiB);
        state.counters["service_above_idle_KiB"] = double(service.peakKiB() - idleKiB);
        fs::remove_all(root);
    }
}

void BM_AgentFlood(benchmark::State &state)
{
    measureFlood(state, "claude-code", "claude", scenario(), kLines, false);
}

void BM_CodexOutputDeltaFlood(benchmark::State &state)
{
    measureFlood(state, "codex", "codex", codexDeltas(), kDeltas, true);
}

void BM_GeminiChunkFlood(benchmark::State &state)
{
    measureFlood(state, "gemini", "gemini", geminiChunks(), kDeltas, true);
}

// Each chunk a reply of its own: a row each, holding its own text alone.
void BM_GeminiReplyFlood(benchmark::State &state)
{
    measureFlood(state, "gemini", "gemini", geminiChunks(true), kDeltas, false);
}

// The same rows inserted straight into SQLite, in the service's transactions
// (ConversationWriter's slices, at most 512 rows; under a flood each takes
// what gathered while the last was written, so the floor's are never
// smaller) with its pragmas for streamed output (WAL, synchronous=NORMAL).
constexpr int kRowsPerCommit = 512;

BareInsert bareInsert()
{
    std::string pattern = (fs::temp_directory_path() / "floodbase-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    sqlite3 *db = nullptr;
    sqlite3_open((root / "bare.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE e(id TEXT PRIMARY KEY, "
                 "task_id TEXT, run_id TEXT, seq INTEGER, kind TEXT, title TEXT, text TEXT, created_at TEXT, "
                 "UNIQUE(task_id, seq))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO e VALUES (?1, 't', 'r', ?2, 'output', ?3, '', ?4)", -1, &insert, nullptr);
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    for (int i = 0; i < kLines; ++i) {
        if (i % kRowsPerCommit == 0)
            sqlite3_exec(db, i ? "COMMIT; BEGIN" : "BEGIN", nullptr, nullptr, nullptr);
        const std::string id = "r:output:tool-" + std::to_string(i);
        const std::string title = "echo line " + std::to_string(i) + " of the flood";
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, i + 1);
        sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, "2026-12-14T10:00:00.000Z", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const BareInsert bare{.rowsPerSecond = kLines / (millisSince(start) / 1000.0),
                          .cpuMicrosPerRow = (threadCpuSeconds() - cpuStart) * 1e6 / kLines};
    sqlite3_finalize(insert);
    sqlite3_close(db);
    fs::remove_all(root);
    return bare;
}

void BM_BareSqliteInsert(benchmark::State &state)
{
    for (auto _ : state) {
        const BareInsert bare = bareInsert();
        state.counters["rows_per_s"] = bare.rowsPerSecond;
        state.counters["cpu_us_per_row"] = bare.cpuMicrosPerRow;
    }
}

BENCHMARK(BM_AgentFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodexOutputDeltaFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiChunkFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiReplyFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
