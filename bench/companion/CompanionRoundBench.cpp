// The companion end to end against the real workspace service and PouchDB
// Server on loopback, on the fixture of the end-to-end test:
//   - sync rounds over 1,000 tasks in ten projects, each with a comment (its
//     activity page) and a second revision (its history page), fifty files of
//     100 KiB and twenty runs of the fake agent: the first round (snapshot and
//     files uploaded), an unchanged round, a round after one edit, a round
//     applying ten phone requests; the relay's and the seal's share of each
//     round as counters, beside the service's snapshot, the projection and the
//     encoding of the same workspace measured on their own;
//   - paired messages end to end: prepared on the phone, carried by the relay
//     (a command round of the companion) or the nearby channel (127.0.0.1),
//     handed to the real service for a run of the fake agent, receipts read.

#include "bench/companion/Finish.h"
#include "companion-host/PhoneProjection.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Write.h"
#include "service/Service.h"
#include "tests/support/CompanionLive.h"
#include "tests/workspace-service/AgentScripts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace quillmere;
using quillmere::test::settle;

namespace {

constexpr int kProjects = 10;
constexpr int kTasks = 1000;
constexpr int kFiles = 50;
constexpr int kFileBytes = 100 * 1024;
constexpr int kRuns = 20;

double ms(std::chrono::nanoseconds d)
{
    return static_cast<double>(d.count()) / 1e6;
}

// The child's peak resident set, from /proc.
double peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble();
    return 0;
}

double ownPeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

struct World
{
    test::RelayTestServer server;
    test::FakeAgent agent;
    std::unique_ptr<test::CompanionLive> link;
    std::string failure;
    std::vector<std::string> boards;
    // Every task's id and current revision.
    std::vector<std::pair<std::string, std::int64_t>> tasks;
    // The tasks with a run, and the run's id.
    std::vector<std::pair<std::string, std::string>> runs;
    int keys = 0;

    World()
    {
        failure = server.start();
        if (!failure.empty())
            return;
        namespace s = quillmere::workspace::test;
        agent.script(s::then(s::claudeOpening(),
                             {s::claudeReply("msg-1", "Done."), s::claudeResult("Done."), {{"waitEof", true}}}),
                     "claude");
        try {
            link = std::make_unique<test::CompanionLive>(server, agent);
            populate();
        } catch (const std::exception &e) {
            failure = e.what();
        }
    }

    json::Value call(const std::string &name, json::Value input)
    {
        input["requestKey"] = "bench:" + std::to_string(++keys);
        return settle(link->service().call<json::Value>(name, std::move(input)));
    }

    void populate()
    {
        for (int b = 0; b < kProjects; ++b)
            boards.push_back(call("create_board", {{"name", "Project " + std::to_string(b + 1)}})["board"]["id"]);
        for (int i = 0; i < kTasks; ++i) {
            const json::Value task = call("create_task", {{"boardId", boards[std::size_t(i % kProjects)]},
                                                          {"title", "Task " + std::to_string(i + 1)},
                                                          {"notes", "Notes of task " + std::to_string(i + 1)},
                                                          {"status", "To do"},
                                                          {"priority", "None"},
                                                          {"issueType", "Issue"}})["task"];
            const std::string id = task["id"];
            call("add_user_comment", {{"taskId", id},
                                      {"text", "A comment on task " + std::to_string(i + 1)},
                                      {"clientId", QString::fromStdString(pairwell::Uuid::generate().text()).toLower().toStdString()},
                                      {"notifyAgent", false}});
            const json::Value updated =
                call("update_task", {{"id", id}, {"expectedRevision", task["revision"]}, {"title", "Task " + std::to_string(i + 1) + "!"}});
            tasks.emplace_back(id, revisionIn(updated));
        }
        std::string bytes(kFileBytes, '\0');
        for (int f = 0; f < kFiles; ++f) {
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 131 + std::size_t(f) * 7919) & 0xff);
            call("attach_task_file",
                 {{"taskId", tasks[std::size_t(f)].first},
                  {"name", "file-" + std::to_string(f) + ".bin"},
                  {"contentType", "application/octet-stream"},
                  {"base64", pairwell::json::base64Encode(pairwell::json::Bytes(bytes.begin(), bytes.end()))}});
        }
        for (int r = 0; r < kRuns; ++r) {
            auto &[id, revision] = tasks[std::size_t(kTasks - 1 - r)];
            call("move_task", {{"id", id},
                               {"expectedRevision", currentRevision(id)},
                               {"status", "Sent to agent"},
                               {"agent", "claude-code"},
                               {"dispatchComment", "Please look"}});
        }
        waitForRunsToRest();
        for (int r = 0; r < kRuns; ++r) {
            const std::string &id = tasks[std::size_t(kTasks - 1 - r)].first;
            runs.emplace_back(id, runOf(id));
        }
    }

    static std::int64_t revisionIn(const json::Value &reply)
    {
        if (reply.contains("task") && reply["task"].contains("revision"))
            return reply["task"]["revision"];
        return reply.value("revision", std::int64_t(0));
    }

    std::int64_t currentRevision(const std::string &id)
    {
        return settle(link->service().call<json::Value>("get_task", {{"id", id}}))["task"]["revision"];
    }

    json::Value agentRuns() { return settle(link->service().call<json::Value>("snapshot"))["agentRuns"]; }

    std::string runOf(const std::string &taskId)
    {
        for (const auto &run : agentRuns())
            if (run["taskId"] == taskId)
                return run["id"];
        return {};
    }

    // Every run in review: none is still working.
    void waitForRunsToRest()
    {
        for (int i = 0; i < 600; ++i) {
            int resting = 0, total = 0;
            for (const auto &run : agentRuns()) {
                ++total;
                resting += run["state"] == "review" ? 1 : 0;
            }
            if (total >= kRuns && resting == total)
                return;
            test::waitUntil([] { return false; }, 100);
        }
        throw std::runtime_error("the runs did not come to rest");
    }
};

World &world()
{
    static int argc = 1;
    static char name[] = "bench_companion_round";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static World w;
    return w;
}

// The relay's and the seal's share of the rounds timed since `from`.
struct RelayShare
{
    explicit RelayShare(test::CompanionLive &link)
        : link(link), server(link.computerServer->spent), sealed(link.computerRelay->spent),
          calls(link.computerServer->calls)
    {
    }
    void report(benchmark::State &state) const
    {
        const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
        state.counters["relay_ms"] = ms(link.computerServer->spent - server) / n;
        state.counters["seal_ms"] = ms((link.computerRelay->spent - sealed) - (link.computerServer->spent - server)) / n;
        state.counters["relay_requests"] = (link.computerServer->calls - calls) / n;
    }
    test::CompanionLive &link;
    std::chrono::nanoseconds server, sealed;
    int calls;
};

// The round's other phases on the same workspace, each on its own: the
// service's snapshot (asked and decoded), the projection, the encoding.
void phases(benchmark::State &state, test::CompanionLive &link)
{
    QElapsedTimer timer;
    timer.start();
    const companion::TicketSnapshot ticket = settle(link.service().call<companion::TicketSnapshot>("native_phone_snapshot"));
    state.counters["service_snapshot_ms"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const pairwell::PhoneSnapshot snapshot =
        companion::projection(ticket, link.workspaceID(), {.pairedMessages = true, .pairedQuestions = true},
                              "Bench computer", pairwell::Timestamp{pairwell::CompanionDate::now().secondsSince2001});
    state.counters["projection_ms"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const std::string text = pairwell::json::write(encode(snapshot), pairwell::kPhoneSnapshotWriteOptions);
    state.counters["encoding_ms"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.counters["snapshot_KiB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["peak_KiB"] = ownPeakKiB();
    state.counters["service_peak_KiB"] = peakKiB(link.service().processId());
}

#define WORLD_OR_SKIP(w)                                                                                               \
    World &w = world();                                                                                                \
    if (!w.failure.empty()) {                                                                                          \
        state.SkipWithError(w.failure.c_str());                                                                        \
        return;                                                                                                        \
    }

// The first round of an account session: the snapshot and the fifty files
// uploaded. Once per process: later rounds find them on the relay.
void BM_FirstRound(benchmark::State &state)
{
    WORLD_OR_SKIP(w)
    const RelayShare share(*w.link);
    for (auto _ : state)
        w.link->round();
    share.report(state);
    phases(state, *w.link);
    if (!w.link->companion->error().isNull())
        state.SkipWithError(w.link->companion->error().toStdString().c_str());
}
BENCHMARK(BM_FirstRound)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UnchangedRound(benchmark::State &state)
{
    WORLD_OR_SKIP(w)
    w.link->round();
    const RelayShare share(*w.link);
    for (auto _ : state)
        w.link->round();
    share.report(state);
    phases(state, *w.link);
}
BENCHMARK(BM_UnchangedRound)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One task's title changed on the computer before each round (untimed).
void BM_RoundAfterOneEdit(benchmark::State &state)
{
    WORLD_OR_SKIP(w)
    w.link->round();
    const RelayShare share(*w.link);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto &[id, revision] = w.tasks[std::size_t(n % 100)];
        revision = World::revisionIn(w.call(
            "update_task", {{"id", id}, {"expectedRevision", revision}, {"title", "Edited " + std::to_string(++n)}}));
        state.ResumeTiming();
        w.link->round();
    }
    share.report(state);
    phases(state, *w.link);
}
BENCHMARK(BM_RoundAfterOneEdit)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Ten comments from the phone waiting on the relay before each round.
void BM_RoundApplyingTenPhoneRequests(benchmark::State &state)
{
    WORLD_OR_SKIP(w)
    w.link->round();
    const RelayShare share(*w.link);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pairwell::PhoneRequest> sent;
        for (int i = 0; i < 10; ++i, ++n)
            sent.push_back(w.link->submit(pairwell::PhoneRequest::Comment{
                .taskID = w.tasks[std::size_t(100 + n % 500)].first, .text = "From the phone " + std::to_string(n)}));
        state.ResumeTiming();
        w.link->round();
        state.PauseTiming();
        for (const auto &request : sent) {
            const auto receipt = w.link->receipt(request);
            if (!receipt || receipt->outcome != pairwell::PhoneReceipt::Outcome::applied) {
                state.SkipWithError("a phone request was not applied");
                return;
            }
        }
        state.ResumeTiming();
    }
    share.report(state);
    phases(state, *w.link);
}
BENCHMARK(BM_RoundApplyingTenPhoneRequests)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The phone paired once, for the command benchmarks.
bool paired(World &w, benchmark::State &state)
{
    if (w.link->phone)
        return true;
    try {
        w.link->round();
        w.link->pair("Bench phone");
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
    return values[values.size() / 2];
}

using Outcome = pairwell::CompanionPairedMessageReceipt::Outcome;

// One batch: a message to each of twelve runs (the host's cap per device and
// round), one companion round, the receipts listed, read and retired.
void BM_PairedMessagesOverRelay(benchmark::State &state)
{
    WORLD_OR_SKIP(w)
    if (!paired(w, state))
        return;
    test::CompanionLive &link = *w.link;
    const auto device = link.phone->grant()->deviceID;
    std::vector<double> latencies;
    double seconds = 0;
    std::size_t commands = 0, accepted = 0;
    for (auto _ : state) {
        QElapsedTimer batch;
        batch.start();
        std::vector<std::pair<pairwell::CompanionPairedMessage, double>> sent;
        for (int i = 0; i < pairwell::CompanionHostPairingSession::kCommandsPerRound; ++i) {
            const auto &[taskId, runId] = w.runs[std::size_t(i)];
            const double start = static_cast<double>(batch.nsecsElapsed());
            auto message = link.phone->prepareMessage(taskId, runId, w.currentRevision(taskId), "Go on");
            settle(link.phoneCloud->sendControl(message.record));
            sent.emplace_back(std::move(message), start);
        }
        link.round();
        const auto receipts =
            settle(link.phoneCloud->listControls(link.workspaceID(), pairwell::CompanionControlKind::receipt, device));
        for (const auto &[message, start] : sent) {
            const auto found = std::ranges::find(receipts, message.record.id, &pairwell::CompanionControlRecord::id);
            if (found == receipts.end()) {
                state.SkipWithError("a receipt is missing");
                return;
            }
            accepted += link.phone->readMessageReceipt(*found, message).outcome == Outcome::accepted ? 1 : 0;
            latencies.push_back((static_cast<double>(batch.nsecsElapsed()) - start) / 1e6);
            settle(link.phoneCloud->retireControl(*found));
        }
        seconds += static_cast<double>(batch.nsecsElapsed()) / 1e9;
        commands += sent.size();
        state.PauseTiming();
        w.waitForRunsToRest();
        state.ResumeTiming();
    }
    state.counters["commands_per_s"] = static_cast<double>(commands) / seconds;
    state.counters["median_ms"] = median(std::move(latencies));
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_PairedMessagesOverRelay)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One message over the nearby channel: prepared, carried over pinned TLS on
// 127.0.0.1 to the companion's listener, handed to the service, its receipt
// read.
void BM_PairedMessagesOverNearby(benchmark::State &state)
{
    WORLD_OR_SKIP(w)
    if (!paired(w, state))
        return;
    test::CompanionLive &link = *w.link;
    qputenv("QUILLMERE_NEARBY_PREVIEW", "1");
    link.companion->setNearby(true);
    link.round();
    settle(link.phone->refreshNearby());
    link.round();
    settle(link.phone->refreshNearby());
    if (!link.phone->hasCurrentNearbyPin()) {
        state.SkipWithError("the phone holds no nearby pin");
        return;
    }
    std::vector<double> latencies;
    double seconds = 0;
    std::size_t accepted = 0;
    int n = 0;
    for (auto _ : state) {
        const auto &[taskId, runId] = w.runs[std::size_t(n++ % kRuns)];
        state.PauseTiming();
        const std::int64_t revision = w.currentRevision(taskId);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const auto message = link.phone->prepareMessage(taskId, runId, revision, "Go on");
        const auto reply = settle(link.phone->nearbyControl(message.record, false));
        accepted += link.phone->readMessageReceipt(reply, message).outcome == Outcome::accepted ? 1 : 0;
        const double elapsed = static_cast<double>(timer.nsecsElapsed());
        latencies.push_back(elapsed / 1e6);
        seconds += elapsed / 1e9;
        if (n % kRuns == 0) {
            state.PauseTiming();
            w.waitForRunsToRest();
            state.ResumeTiming();
        }
    }
    state.counters["commands_per_s"] = static_cast<double>(state.iterations()) / seconds;
    state.counters["median_ms"] = median(std::move(latencies));
    state.counters["accepted"] = static_cast<double>(accepted);
}
BENCHMARK(BM_PairedMessagesOverNearby)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
