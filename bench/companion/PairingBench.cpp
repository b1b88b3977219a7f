// Commands end to end through the two pairing sessions, with a message
// handler that answers at once: the phone prepares messages, a carrier takes
// them to the computer, the computer answers, the phone reads the receipts.
// Over the relay (PouchDB Server on loopback) the computer's command round
// answers up to its twelve per device and round, and the phone sends twelve,
// lists the receipts and retires them; over the nearby channel (loopback TLS)
// each command is one exchange. Beside them, measured in the same run, the
// cryptography of one command without a carrier: prepare, authenticate, seal
// the receipt, read it.

#include "bench/companion/Finish.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/RelaySeal.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"
#include "platform/dnssd/FakeServiceDiscovery.h"
#include "tests/support/RelayTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <benchmark/benchmark.h>

using namespace pairwell;
using quillmere::bench::finish;

namespace {

using Receipt = CompanionPairedMessageReceipt;

QCoro::Task<std::optional<Receipt>> answerAtOnce(CompanionAuthenticatedMessage message)
{
    co_return Receipt::answering(message, Receipt::Outcome::accepted, message.command.expectedTaskRevision + 1);
}

// Both ends paired on one relay database, with the nearby pins exchanged
// and the computer's listener on 127.0.0.1.
struct Paired
{
    quillmere::test::RelayTestServer server;
    quillmere::platform::FakeServiceDirectory directory;
    std::shared_ptr<CompanionCloud> computer;
    std::shared_ptr<CompanionCloud> phoneCloud;
    std::unique_ptr<CompanionHostPairingSession> host;
    std::unique_ptr<CompanionDevicePairingSession> phone;
    std::shared_ptr<InMemoryCredentialStore> hostStore = std::make_shared<InMemoryCredentialStore>();
    Uuid workspace = Uuid::generate();
    std::string account;
    std::string failure;

    Paired()
    {
        failure = server.start();
        if (!failure.empty())
            return;
        const std::string database = server.newDatabase();
        const Uuid relayAccount = Uuid::generate();
        const RelayKey key{1, crypto::SecretBytes(crypto::randomBytes(32))};
        const auto cloud = [&](const char *user, const char *password, SealedRelayDatabase::Role role) {
            auto made = std::make_shared<CompanionCloud>(
                std::make_shared<SealedRelayDatabase>(server.connect(database, user, password),
                                                      RelaySeal(relayAccount, {key}), role, server.temporaryFolder()));
            finish(made->prepare(finish(made->accountKey())));
            return made;
        };
        computer = cloud(server.kComputer, server.kComputerPassword, SealedRelayDatabase::Role::computer);
        phoneCloud = cloud(server.kPhone, server.kPhonePassword, SealedRelayDatabase::Role::phone);
        account = finish(computer->accountKey());
        host = std::make_unique<CompanionHostPairingSession>(
            computer, CompanionCredentialVault(CompanionCredentialVault::Role::host, workspace, account, hostStore),
            workspace, account,
            CompanionHostPairingSession::Options{.clock = CompanionNearbyClock::system(),
                                                 .advertiser = &directory,
                                                 .listenAddress = QHostAddress(QHostAddress::LocalHost)});
        phone = std::make_unique<CompanionDevicePairingSession>(
            phoneCloud,
            CompanionCredentialVault(CompanionCredentialVault::Role::device, workspace, account,
                                     std::make_shared<InMemoryCredentialStore>()),
            workspace, account,
            CompanionDevicePairingSession::Options{.clock = CompanionNearbyClock::system(), .resolver = &directory});
        host->offer();
        finish(phone->request(*host->code(), "Bench phone"));
        finish(host->refresh());
        finish(host->approve({CompanionCommandScope::message}));
        finish(phone->refresh());
        finish(publish());
        finish(phone->refreshNearby());
        finish(publish());
        if (!phone->grant() || !phone->hasCurrentNearbyPin())
            failure = "the two ends did not pair";
    }

    QCoro::Task<> publish() { return host->publishNearby(answerAtOnce, {}, {}, {}); }

    CompanionHostEnrollment hostEnrollment() const
    {
        return *CompanionCredentialVault(CompanionCredentialVault::Role::host, workspace, account, hostStore)
                    .load<CompanionHostEnrollment>();
    }
};

Paired &paired()
{
    static int argc = 1;
    static char name[] = "bench_pairing";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Paired p;
    return p;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
    return values[values.size() / 2];
}

void report(benchmark::State &state, std::size_t commands, double seconds, std::vector<double> latencies)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(commands));
    state.counters["commands_per_s"] = static_cast<double>(commands) / seconds;
    state.counters["median_ms"] = median(std::move(latencies));
}

// One iteration is one batch of twelve: sent, answered in one command round,
// listed, read and retired by the phone.
void BM_CommandsOverRelay(benchmark::State &state)
{
    Paired &p = paired();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    const Uuid device = p.phone->grant()->deviceID;
    std::vector<double> latencies;
    std::size_t commands = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer batch;
        batch.start();
        std::vector<std::pair<CompanionPairedMessage, double>> sent;
        for (int i = 0; i < CompanionHostPairingSession::kCommandsPerRound; ++i) {
            const double start = static_cast<double>(batch.nsecsElapsed());
            CompanionPairedMessage message = p.phone->prepareMessage("task-1", "run-1", 3, "Go on");
            finish(p.phoneCloud->sendControl(message.record));
            sent.emplace_back(std::move(message), start);
        }
        finish(p.host->receiveMessages({}, {}, answerAtOnce));
        const auto receipts = finish(p.phoneCloud->listControls(p.workspace, CompanionControlKind::receipt, device));
        for (const auto &[message, start] : sent) {
            const auto found = std::ranges::find(receipts, message.record.id, &CompanionControlRecord::id);
            if (found == receipts.end()) {
                state.SkipWithError("a receipt is missing");
                return;
            }
            benchmark::DoNotOptimize(p.phone->readMessageReceipt(*found, message));
            latencies.push_back((static_cast<double>(batch.nsecsElapsed()) - start) / 1e6);
            finish(p.phoneCloud->retireControl(*found));
        }
        seconds += static_cast<double>(batch.nsecsElapsed()) / 1e9;
        commands += sent.size();
    }
    report(state, commands, seconds, std::move(latencies));
}
BENCHMARK(BM_CommandsOverRelay)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// One iteration is one command: prepared, carried over pinned TLS, answered
// by the computer's nearby handler, its receipt read.
void BM_CommandsOverNearby(benchmark::State &state)
{
    Paired &p = paired();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    std::vector<double> latencies;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const CompanionPairedMessage message = p.phone->prepareMessage("task-1", "run-1", 3, "Go on");
        const CompanionControlRecord reply = finish(p.phone->nearbyControl(message.record, false));
        benchmark::DoNotOptimize(p.phone->readMessageReceipt(reply, message));
        const double elapsed = static_cast<double>(timer.nsecsElapsed());
        latencies.push_back(elapsed / 1e6);
        seconds += elapsed / 1e9;
    }
    report(state, static_cast<std::size_t>(state.iterations()), seconds, std::move(latencies));
}
BENCHMARK(BM_CommandsOverNearby)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The cryptography of one command with no carrier: the phone prepares it,
// the computer authenticates it and seals the receipt, the phone reads it.
void BM_OneCommandsCryptography(benchmark::State &state)
{
    Paired &p = paired();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    const CompanionHostEnrollment host = p.hostEnrollment();
    const CompanionPairedDevice device = *p.phone->saved().paired;
    for (auto _ : state) {
        const CompanionDate now = CompanionDate::now();
        const CompanionPairedMessage message =
            CompanionDeviceRunActions::prepareMessage(device, "task-1", "run-1", 3, "Go on", now);
        const CompanionAuthenticatedMessage taken =
            CompanionHostRunActions::authenticateMessage(host, message.record, now);
        const CompanionControlRecord receipt = CompanionHostRunActions::messageReceipt(
            host, Receipt::answering(taken, Receipt::Outcome::accepted, 4), taken, now);
        benchmark::DoNotOptimize(CompanionDeviceRunActions::readMessageReceipt(device, receipt, message, now));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneCommandsCryptography)->Unit(benchmark::kMicrosecond);

} // namespace
