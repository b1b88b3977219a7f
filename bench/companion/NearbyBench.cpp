// Nearby exchanges on loopback: a phone dials the computer's listener, both
// ends prove their pins in a TLS 1.3 handshake, one control record goes each
// way, the connection closes. Beside it the same handshake between two
// OpenSSL objects in memory, without sockets or event loop: the floor.
//
// Its own main: the channel and the listener need an event loop.

#include "pairwell/companion/nearby/CompanionNearbyChannel.h"
#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "pairwell/companion/nearby/CompanionNearbyListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

using namespace pairwell;
using namespace std::chrono_literals;

namespace {

const Uuid kWorkspace = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const Uuid kDevice = *Uuid::parse("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

CompanionControlRecord command()
{
    const CompanionDate now = CompanionDate::now();
    return {.id = Uuid::generate(),
            .workspaceID = kWorkspace,
            .deviceID = kDevice,
            .kind = CompanionControlKind::command,
            .createdAt = now,
            .expiresAt = now.addingSeconds(240),
            .body = json::Bytes(600, 'x')}; // about a sealed command's size
}

template <class T> void runToEnd(QCoro::Task<T> task)
{
    bool done = false;
    [](QCoro::Task<T> task, bool &done) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "exchange failed: %s\n", e.what());
        }
        done = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_NearbyExchange(benchmark::State &state)
{
    const auto clock = CompanionNearbyClock::system();
    const CompanionNearbyIdentity host(json::Bytes(32, 0x11), kWorkspace, CompanionNearbyRole::host, clock->now());
    const CompanionNearbyIdentity phone(json::Bytes(32, 0x22), kWorkspace, CompanionNearbyRole::companion,
                                        clock->now());
    CompanionNearbyListener listener({.clock = clock, .advertiser = nullptr, .anyAddress = {}});
    listener.publish(host, {{phone.pin(), kDevice}}, std::nullopt, true,
                     [](CompanionControlRecord record, Uuid) -> QCoro::Task<std::optional<CompanionControlRecord>> {
                         co_return record;
                     });
    double handshake = 0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The phone's request, with the handshake timed on its own.
        CompanionNearbyChannel channel(std::make_unique<CompanionNearbyConnection>(
            QHostAddress(QHostAddress::LocalHost), listener.port(),
            CompanionNearbyParameters::make(phone, {host.pin()}, true, clock)));
        const auto record = command();
        CompanionNearbyChannel::Body body = [&](CompanionNearbyChannel &c) -> QCoro::Task<> {
            co_await c.open();
            handshake += static_cast<double>(timer.nsecsElapsed());
            co_await c.send(record);
            benchmark::DoNotOptimize(co_await c.receive());
        };
        runToEnd(channel.exchange(12s, std::move(body)));
        total += static_cast<double>(timer.nsecsElapsed());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) / (total / 1e9));
    state.counters["handshake_share"] = handshake / total;
    state.counters["handshake_ms"] = handshake / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NearbyExchange)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareTls13HandshakeInMemory(benchmark::State &state)
{
    const CompanionDate now = CompanionDate::now();
    const CompanionNearbyIdentity host(json::Bytes(32, 0x11), kWorkspace, CompanionNearbyRole::host, now);
    const CompanionNearbyIdentity phone(json::Bytes(32, 0x22), kWorkspace, CompanionNearbyRole::companion, now);
    const auto contextFor = [](const CompanionNearbyIdentity &identity) {
        SSL_CTX *context = SSL_CTX_new(TLS_method());
        SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
        SSL_CTX_use_certificate(context, identity.certificate());
        SSL_CTX_use_PrivateKey(context, identity.privateKey());
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        SSL_CTX_set_cert_verify_callback(
            context, [](X509_STORE_CTX *, void *) { return 1; }, nullptr);
        SSL_CTX_set_num_tickets(context, 0);
        return context;
    };
    SSL_CTX *serverContext = contextFor(host);
    SSL_CTX *clientContext = contextFor(phone);
    for (auto _ : state) {
        SSL *client = SSL_new(clientContext);
        SSL *server = SSL_new(serverContext);
        BIO *clientEnd = nullptr;
        BIO *serverEnd = nullptr;
        BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
        SSL_set_bio(client, clientEnd, clientEnd);
        SSL_set_bio(server, serverEnd, serverEnd);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        bool clientDone = false;
        bool serverDone = false;
        for (int round = 0; round < 10 && !(clientDone && serverDone); ++round) {
            clientDone = clientDone || SSL_do_handshake(client) == 1;
            serverDone = serverDone || SSL_do_handshake(server) == 1;
        }
        // TLS 1.3's server reads the client's certificate with its first read.
        char byte = 0;
        SSL_read(server, &byte, 1);
        if (!clientDone || !serverDone)
            state.SkipWithError("the handshake did not finish");
        SSL_free(client);
        SSL_free(server);
    }
    SSL_CTX_free(serverContext);
    SSL_CTX_free(clientContext);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTls13HandshakeInMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
