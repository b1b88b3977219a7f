// Round trips through the real quillmere-service (request written → reply
// read → records decoded), beside the raw cost of reading the same rows from
// SQLite and parsing the same JSON.
#include "bench/workspace-service/PopulatedProfile.h"
#include "bench/workspace-service/ServiceChild.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "service/records/FastReply.h"
#include "service/records/Workspace.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/WorkspaceService.h"

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <simdjson.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

using quillmere::bench::populatedProfile;
using quillmere::bench::serviceOptions;
using quillmere::bench::ServiceChild;

using pairwell::json::Value;
namespace fs = std::filesystem;

// As the app's typed call does with a long reply: the fast reader's one
// pass over the line, "data" decoded as Workspace.
quillmere::Workspace decodeWorkspace(std::string reply)
{
    quillmere::FastReply parsed(std::move(reply));
    auto workspace = parsed.data<quillmere::Workspace>();
    if (!parsed.wellFormed())
        std::abort();
    benchmark::DoNotOptimize(workspace);
    return workspace;
}

void BM_Snapshot(benchmark::State &state)
{
    ServiceChild child(populatedProfile(int(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string reply = child.callText("snapshot", Value::object());
        bytes = reply.size();
        decodeWorkspace(std::move(reply));
    }
    state.counters["reply_bytes"] = double(bytes);
    state.counters["service_peak_KiB"] = double(child.peakKiB());
}

// The snapshot alone, without the app's decoding: where the service's share ends.
void BM_SnapshotReplyOnly(benchmark::State &state)
{
    ServiceChild child(populatedProfile(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(child.callText("snapshot", Value::object()));
}

void BM_CreateTaskThenSnapshot(benchmark::State &state)
{
    ServiceChild child(populatedProfile(int(state.range(0))));
    const std::string board = pairwell::json::parse(child.callText("snapshot", Value::object()))["data"]["boards"][0]["id"];
    // Unique across every run of this function: a key used before is
    // answered from the store and creates nothing. The tasks it creates stay
    // in the shared profile (well under 1 % of it).
    static int n = 0;
    for (auto _ : state) {
        child.callText("create_task", {{"boardId", board},
                                   {"title", "Bench " + std::to_string(n)},
                                   {"notes", "notes"},
                                   {"status", "To do"},
                                   {"priority", "High"},
                                   {"issueType", "Issue"},
                                   {"requestKey", "bench:" + std::to_string(::getpid()) + ":" + std::to_string(n++)}});
        decodeWorkspace(child.callText("snapshot", Value::object()));
    }
    state.counters["service_peak_KiB"] = double(child.peakKiB());
}

void BM_MoveTaskThenSnapshot(benchmark::State &state)
{
    ServiceChild child(populatedProfile(int(state.range(0))));
    quillmere::Workspace snapshot = decodeWorkspace(child.callText("snapshot", Value::object()));
    const std::string id = snapshot.tasks.front().id;
    const char *statuses[] = {"In progress", "To do"};
    // Across every run of this function in the process: a request key used
    // before is answered from the store without any change.
    static int n = 0;
    double moveMs = 0, snapshotMs = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto task = std::find_if(snapshot.tasks.begin(), snapshot.tasks.end(),
                                       [&](const quillmere::WorkItem &t) { return t.id == id; });
        const std::string reply =
            child.callText("move_task", {{"id", id},
                                         {"expectedRevision", task->revision},
                                         {"status", statuses[n % 2]},
                                         {"requestKey", "move:" + std::to_string(::getpid()) + ":" + std::to_string(n)}});
        ++n;
        if (reply.find("\"error\"") != std::string::npos) {
            state.SkipWithError("the move failed");
            break;
        }
        const auto moved = std::chrono::steady_clock::now();
        std::string text = child.callText("snapshot", Value::object());
        const auto received = std::chrono::steady_clock::now();
        snapshot = decodeWorkspace(std::move(text));
        moveMs += std::chrono::duration<double, std::milli>(moved - started).count();
        snapshotMs += std::chrono::duration<double, std::milli>(received - moved).count();
    }
    // Where the time goes: the write's round trip (its commit included),
    // and the snapshot's until its last byte is read; the rest is decoding.
    state.counters["move_ms"] = benchmark::Counter(moveMs, benchmark::Counter::kAvgIterations);
    state.counters["snapshot_received_ms"] = benchmark::Counter(snapshotMs, benchmark::Counter::kAvgIterations);
}

// Baselines: the same rows straight from SQLite, and the same JSON parsed.
void BM_RawSqliteRows(benchmark::State &state)
{
    const fs::path profile = populatedProfile(int(state.range(0)));
    sqlite3 *db = nullptr;
    sqlite3_open_v2((profile / "quillmere.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, task_key, board_id, title, notes, plan_markdown, issue_type, status, priority, "
                       "definition_of_done, due_date, position, all_order, deleted, deleted_at, archived_at, revision, "
                       "created_at, updated_at, recorded_completion_at, comment_count, image_count FROM tasks ORDER "
                       "BY all_order, id",
                       -1, &q, nullptr);
    for (auto _ : state) {
        std::size_t bytes = 0;
        while (sqlite3_step(q) == SQLITE_ROW)
            for (int c = 0; c < 22; ++c)
                bytes += std::size_t(sqlite3_column_bytes(q, c));
        sqlite3_reset(q);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

void BM_RawJsonParse(benchmark::State &state)
{
    ServiceChild child(populatedProfile(int(state.range(0))));
    const std::string reply = child.callText("snapshot", Value::object());
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::json::parse(reply));
}

void BM_RawSimdjsonParse(benchmark::State &state)
{
    ServiceChild child(populatedProfile(int(state.range(0))));
    const std::string reply = child.callText("snapshot", Value::object());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(reply).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson refused the reply");
        benchmark::DoNotOptimize(root);
    }
}

// Latencies of one request kind, in milliseconds, as median and 99th
// percentile counters beside Google Benchmark's mean.
class Latencies
{
public:
    template <class F> void time(F &&run)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        m_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    void report(benchmark::State &state, const char *name)
    {
        std::sort(m_ms.begin(), m_ms.end());
        if (m_ms.empty())
            return;
        state.counters[std::string(name) + "_median_ms"] = m_ms[m_ms.size() / 2];
        state.counters[std::string(name) + "_p99_ms"] = m_ms[std::min(m_ms.size() - 1, m_ms.size() * 99 / 100)];
    }

private:
    std::vector<double> m_ms;
};

// What agents wait on: an MCP `list_tasks` over the loopback endpoint, beside
// the app's "snapshot" round trip of the same workspace.
void BM_McpListTasks(benchmark::State &state)
{
    const fs::path profile = populatedProfile(int(state.range(0)));
    ServiceChild child(profile);
    child.call("set_connection", Value{{"enabled", true}});
    const auto connection = quillmere::workspace::readConnectionFile(profile);
    if (!connection || !connection->port) {
        state.SkipWithError("the agent connection did not start");
        return;
    }
    const auto post = [&](const Value &message) {
        return quillmere::workspace::postToLocalServer(*connection->port, connection->key,
                                                       pairwell::json::write(message), std::chrono::seconds(30));
    };
    post(Value{{"jsonrpc", "2.0"},
               {"id", 0},
               {"method", "initialize"},
               {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Value::object()},
                           {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}});
    const Value listTasks{{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", {{"name", "list_tasks"}, {"arguments", Value::object()}}}};
    Latencies mcp, snapshot;
    std::size_t bytes = 0;
    for (auto _ : state) {
        mcp.time([&] { bytes = post(listTasks).body.size(); });
        state.PauseTiming();
        snapshot.time([&] { benchmark::DoNotOptimize(child.callText("snapshot", Value::object())); });
        state.ResumeTiming();
    }
    mcp.report(state, "list_tasks");
    snapshot.report(state, "snapshot");
    state.counters["list_tasks_bytes"] = double(bytes);
    child.call("set_connection", Value{{"enabled", false}});
}

// Milliseconds, sorted: the median and the 90th percentile.
struct Spread
{
    double median = 0;
    double p90 = 0;
};

Spread spreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The rows a snapshot shows, read straight from SQLite: the floor's first half.
std::size_t readRowsBare(sqlite3_stmt *q)
{
    std::size_t bytes = 0;
    while (sqlite3_step(q) == SQLITE_ROW)
        for (int c = 0; c < 22; ++c)
            bytes += std::size_t(sqlite3_column_bytes(q, c));
    sqlite3_reset(q);
    return bytes;
}

// The snapshot right after a one-task "update_task" (untimed), from the
// request until its last byte is read, beside its floor taken in the same
// round: a bare SQLite read of the same rows plus a simdjson parse of the
// same reply. Each figure is the median and the 90th percentile of the
// rounds; `ratio_*` is the snapshot's over the floor's.
void BM_SnapshotAfterOneTaskChange(benchmark::State &state)
{
    const fs::path profile = populatedProfile(int(state.range(0)));
    ServiceChild child(profile);
    const Value first = pairwell::json::parse(child.callText("snapshot", Value::object()))["data"]["tasks"][0];
    const std::string id = first["id"];
    std::int64_t revision = first["revision"];
    sqlite3 *db = nullptr;
    sqlite3_open_v2((profile / "quillmere.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *rows = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, task_key, board_id, title, notes, plan_markdown, issue_type, status, priority, "
                       "definition_of_done, due_date, position, all_order, deleted, deleted_at, archived_at, revision, "
                       "created_at, updated_at, recorded_completion_at, comment_count, image_count FROM tasks ORDER "
                       "BY all_order, id",
                       -1, &rows, nullptr);
    simdjson::dom::parser parser;
    static int n = 0;
    std::vector<double> snapshotMs, floorMs;
    for (auto _ : state) {
        state.PauseTiming();
        const Value updated = pairwell::json::parse(child.callText(
            "update_task", {{"id", id},
                            {"expectedRevision", revision},
                            {"title", "Changed " + std::to_string(n)},
                            {"requestKey", "change:" + std::to_string(::getpid()) + ":" + std::to_string(n)}}));
        ++n;
        if (!updated.contains("data")) {
            state.SkipWithError(("the update failed: " + updated.dump().substr(0, 300)).c_str());
            break;
        }
        revision = updated["data"]["task"]["revision"];
        state.ResumeTiming();
        const auto asked = std::chrono::steady_clock::now();
        const std::string reply = child.callText("snapshot", Value::object());
        snapshotMs.push_back(msSince(asked));
        state.PauseTiming();
        const auto floorStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readRowsBare(rows));
        simdjson::dom::element root;
        if (parser.parse(reply).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson refused the reply");
        benchmark::DoNotOptimize(root);
        floorMs.push_back(msSince(floorStart));
        state.ResumeTiming();
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    const Spread snapshot = spreadOf(snapshotMs), floor = spreadOf(floorMs);
    state.counters["snapshot_median_ms"] = snapshot.median;
    state.counters["snapshot_p90_ms"] = snapshot.p90;
    state.counters["floor_median_ms"] = floor.median;
    state.counters["floor_p90_ms"] = floor.p90;
    state.counters["ratio_median"] = floor.median > 0 ? snapshot.median / floor.median : 0;
    state.counters["ratio_p90"] = floor.p90 > 0 ? snapshot.p90 / floor.p90 : 0;
}

BENCHMARK(BM_Snapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotReplyOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTaskThenSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveTaskThenSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJsonParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSimdjsonParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotAfterOneTaskChange)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpListTasks)->Arg(10000)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Inside the service: the store read into values, and the encoding of them.
void BM_ServiceSnapshotBuild(benchmark::State &state)
{
    quillmere::workspace::WorkspaceService service(serviceOptions(populatedProfile(int(state.range(0)))));
    for (auto _ : state)
        benchmark::DoNotOptimize(service.handle("snapshot", Value::object()));
}

// What the service answers after a change: the records written straight to
// text. Another connection's commit before each (not timed) means the text
// kept from the last snapshot cannot be used.
void BM_ServiceSnapshotText(benchmark::State &state)
{
    const fs::path profile = populatedProfile(int(state.range(0)));
    quillmere::workspace::WorkspaceService service(serviceOptions(profile));
    using Form = quillmere::workspace::WorkspaceService::ReplyForm;
    sqlite3 *other = nullptr;
    sqlite3_open((profile / "quillmere.sqlite").c_str(), &other);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(other, "UPDATE boards SET revision = revision + 1 WHERE rowid = 1", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(service.handle("snapshot", Value::object(), Form::text));
    }
    sqlite3_close(other);
}

// The same with nothing changed since the last snapshot: the text kept.
void BM_ServiceSnapshotTextUnchanged(benchmark::State &state)
{
    quillmere::workspace::WorkspaceService service(serviceOptions(populatedProfile(int(state.range(0)))));
    using Form = quillmere::workspace::WorkspaceService::ReplyForm;
    for (auto _ : state)
        benchmark::DoNotOptimize(service.handle("snapshot", Value::object(), Form::text));
}

void BM_ServiceSnapshotEncode(benchmark::State &state)
{
    quillmere::workspace::WorkspaceService service(serviceOptions(populatedProfile(int(state.range(0)))));
    const Value data = *service.handle("snapshot", Value::object()).data;
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::json::write(data, {.escapeSlashes = false}));
}

BENCHMARK(BM_ServiceSnapshotBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceSnapshotEncode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceSnapshotText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceSnapshotTextUnchanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
