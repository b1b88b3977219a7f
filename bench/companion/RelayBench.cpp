// The relay's own costs: sealing and opening a 32 MiB snapshot file beside
// bare AES-256-GCM on the same bytes in memory, and publishing a 1,000-task
// snapshot to PouchDB Server on loopback, then publishing it unchanged (one
// small fetch).

#include "bench/companion/Finish.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/RelaySeal.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "tests/support/RelayTestServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fstream>

using namespace pairwell;
using quillmere::bench::finish;

namespace {

constexpr std::size_t kSnapshotBytes = 32 * 1024 * 1024;
constexpr RelaySealPlace kPlace{"QuillmereSync", "workspace", "payload"};

const RelaySeal &seal()
{
    static const RelaySeal s(Uuid::generate(), {RelayKey{1, crypto::SecretBytes(crypto::randomBytes(32))}});
    return s;
}

struct Files
{
    QTemporaryDir dir;
    std::filesystem::path plain = std::filesystem::path(dir.path().toStdString()) / "plain";
    std::filesystem::path sealed = std::filesystem::path(dir.path().toStdString()) / "sealed";
    std::filesystem::path opened = std::filesystem::path(dir.path().toStdString()) / "opened";
    Files()
    {
        const crypto::Bytes bytes = crypto::randomBytes(kSnapshotBytes);
        std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
};

Files &files()
{
    static Files f;
    return f;
}

void BM_SealSnapshotFile(benchmark::State &state)
{
    for (auto _ : state)
        seal().sealFile(kPlace, files().plain, files().sealed);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSnapshotBytes));
}
BENCHMARK(BM_SealSnapshotFile)->Unit(benchmark::kMillisecond);

void BM_OpenSnapshotFile(benchmark::State &state)
{
    seal().sealFile(kPlace, files().plain, files().sealed);
    for (auto _ : state)
        benchmark::DoNotOptimize(seal().openFile(kPlace, files().sealed, files().opened));
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSnapshotBytes));
}
BENCHMARK(BM_OpenSnapshotFile)->Unit(benchmark::kMillisecond);

void BM_BareGcmSeal(benchmark::State &state)
{
    const crypto::Bytes plain = crypto::randomBytes(kSnapshotBytes), key = crypto::randomBytes(32),
                        nonce = crypto::randomBytes(12);
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::aesGcmSeal(key, nonce, plain, {}));
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSnapshotBytes));
}
BENCHMARK(BM_BareGcmSeal)->Unit(benchmark::kMillisecond);

void BM_BareGcmOpen(benchmark::State &state)
{
    const crypto::Bytes plain = crypto::randomBytes(kSnapshotBytes), key = crypto::randomBytes(32),
                        nonce = crypto::randomBytes(12);
    const crypto::Bytes sealed = crypto::aesGcmSeal(key, nonce, plain, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::aesGcmOpen(key, nonce, sealed, {}));
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSnapshotBytes));
}
BENCHMARK(BM_BareGcmOpen)->Unit(benchmark::kMillisecond);

PhoneSnapshot thousandTasks(const Uuid &workspace, std::int64_t revision)
{
    PhoneSnapshot s;
    s.workspaceID = workspace;
    s.revision = revision;
    s.noteEditing = true;
    s.projects.push_back(PhoneProject{});
    for (int i = 0; i < 1000; ++i) {
        PhoneTask task;
        task.id = Uuid::generate().text();
        task.projectID = "P";
        task.title = "Task " + std::to_string(i) + ": read the relay's numbers";
        task.notes = std::string(400, 'n');
        task.definitionOfDone = "Tests pass and the figures are written down.";
        task.revision = i;
        s.tasks.push_back(std::move(task));
    }
    return s;
}

struct Relay
{
    quillmere::test::RelayTestServer server;
    std::unique_ptr<CompanionCloud> cloud;
    Uuid workspace = Uuid::generate();
    std::string failure;

    Relay()
    {
        failure = server.start();
        if (!failure.empty())
            return;
        const std::string database = server.newDatabase();
        cloud = std::make_unique<CompanionCloud>(std::make_shared<SealedRelayDatabase>(
            server.connect(database, server.kComputer, server.kComputerPassword),
            RelaySeal(Uuid::generate(), {RelayKey{1, crypto::SecretBytes(crypto::randomBytes(32))}}),
            SealedRelayDatabase::Role::computer, server.temporaryFolder()));
        finish(cloud->prepare(finish(cloud->accountKey())));
    }
};

Relay &relay()
{
    static int argc = 1;
    static char name[] = "bench_relay";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Relay r;
    return r;
}

void BM_PublishThousandTasks(benchmark::State &state)
{
    Relay &r = relay();
    if (!r.failure.empty()) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    std::int64_t revision = 0;
    PhoneSnapshot snapshot = thousandTasks(r.workspace, 0);
    const auto bytes = json::write(encode(snapshot), kPhoneSnapshotWriteOptions).size();
    for (auto _ : state) {
        snapshot.revision = ++revision;
        finish(r.cloud->publish(snapshot));
    }
    state.counters["snapshot_KiB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PublishThousandTasks)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PublishUnchanged(benchmark::State &state)
{
    Relay &r = relay();
    if (!r.failure.empty()) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    const PhoneSnapshot snapshot = thousandTasks(r.workspace, 1'000'000);
    finish(r.cloud->publish(snapshot)); // written
    finish(r.cloud->publish(snapshot)); // read once, found current
    for (auto _ : state)
        finish(r.cloud->publish(snapshot));
}
BENCHMARK(BM_PublishUnchanged)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
