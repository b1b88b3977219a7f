// The largest reply the relay reads: a change-feed page whose documents come
// to just under 64 MiB, served from a child process on loopback and read by
// CouchRelayDatabase::changes as the computer's sync round does. Its peak
// resident memory above what was resident before the call (the kernel's
// high-water mark, cleared first), beside the reply's length, and the time.
//
// Three replies of that length: 500 request documents whose receipts fill
// it (all of it kept: the most a reply can cost), the same documents with the
// bytes in a field nobody asked for (kept: nothing), and one list of small
// numbers (refused at the reply's budget of values).

#include "bench/companion/Finish.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "platform/relay/CouchRelayDatabase.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <fstream>
#include <malloc.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere::relay;
using quillmere::bench::finish;

namespace {

constexpr int kDocuments = 500;
constexpr std::size_t kReplyBytes = kMaxFeedReplyBytes - 64 * 1024;

enum class Shape { receipts, unasked, numbers };

std::string requestName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "request-00000000-0000-4000-8000-%012d", i);
    return name;
}

std::string changesReply()
{
    std::string out = R"({"results":[)";
    for (int i = 0; i < kDocuments; ++i)
        out += std::string(i ? "," : "") + R"({"seq":)" + std::to_string(i + 1) + R"(,"id":")" + requestName(i)
               + R"(","changes":[{"rev":"1-a"}]})";
    return out + R"(],"last_seq":)" + std::to_string(kDocuments) + "}";
}

std::string documentsReply(Shape shape)
{
    std::string out;
    out.reserve(kReplyBytes + 4096);
    if (shape == Shape::numbers) {
        out = R"({"total_rows":0,"offset":0,"pad":[1)";
        while (out.size() + 2 < kReplyBytes - 16)
            out += ",1";
        return out + R"(],"rows":[]})";
    }
    out = R"({"total_rows":500,"offset":0,"rows":[)";
    const std::size_t fill = (kReplyBytes - 200 * kDocuments) / kDocuments / 4 * 4;
    const std::string base64(fill, 'A');
    const char *field = shape == Shape::receipts ? "receipt" : "other";
    for (int i = 0; i < kDocuments; ++i)
        out += std::string(i ? "," : "") + R"({"key":")" + requestName(i) + R"(","id":")" + requestName(i)
               + R"(","value":{"rev":"1-a"},"doc":{"_id":")" + requestName(i)
               + R"(","_rev":"1-a","rt":"QuillmereSync","f":{")" + field + R"(":")" + base64 + R"("}}})";
    return out + "]}";
}

void writeAll(int fd, const std::string &bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// Answers each connection's one request: the feed page for `_changes`, the
// documents for anything else. Runs in the child until killed.
[[noreturn]] void serve(int listener, Shape shape)
{
    const std::string changes = changesReply(), documents = documentsReply(shape);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::string request;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const auto at = request.find("ontent-Length: ");
                bodyLength = at < headEnd ? std::stoul(request.substr(at + 15)) : 0;
            }
            if (headEnd != std::string::npos && request.size() >= headEnd + 4 + bodyLength)
                break;
        }
        const std::string &body = request.find("/_changes") != std::string::npos ? changes : documents;
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                         + std::to_string(body.size()) + "\r\n\r\n");
        writeAll(fd, body);
        ::shutdown(fd, SHUT_WR);
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
}

// A child process serving `shape` on a free port of 127.0.0.1: its bodies
// are made and held there, apart from the memory measured here.
struct Server
{
    pid_t pid = -1;
    int port = 0;

    explicit Server(Shape shape)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        pid = ::fork();
        if (pid == 0)
            serve(listener, shape);
        ::close(listener);
    }
    ~Server()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

long statusKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key))
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// Starts the high-water mark afresh at what is resident now.
void clearPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_relay_reply";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void BM_LargestFeedReply(benchmark::State &state)
{
    ensureApplication();
    const auto shape = static_cast<Shape>(state.range(0));
    const Server server(shape);
    if (server.pid <= 0) {
        state.SkipWithError("could not start the serving child");
        return;
    }
    const auto db = std::make_shared<CouchRelayDatabase>(
        CouchConnection{.server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port)),
                        .database = "relay",
                        .user = "computer",
                        .password = "p",
                        .certificatePin = std::nullopt,
                        .feedPageSize = kDocuments,
                        .timeout = std::chrono::seconds(60)},
        std::filesystem::temp_directory_path(), [] { return QNetworkInformation::Reachability::Online; });
    const std::vector<std::string> keys{"receipt"};
    double peakMiB = 0;
    std::size_t kept = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const long before = statusKiB("VmRSS:");
        clearPeak();
        state.ResumeTiming();
        try {
            const pairwell::RelayChangePage page = finish(db->changes(std::nullopt, keys));
            kept = 0;
            for (const pairwell::RelayResult &r : page.modified)
                if (const auto *receipt = r.record ? r.record->get<pairwell::json::Bytes>("receipt") : nullptr)
                    kept += receipt->size();
        } catch (const pairwell::RelayError &) {
            refused = true;
        }
        state.PauseTiming();
        peakMiB = std::max(peakMiB, double(statusKiB("VmHWM:") - before) / 1024);
        state.ResumeTiming();
    }
    const double replyMiB = double(documentsReply(shape).size()) / (1024 * 1024);
    state.counters["reply_MiB"] = replyMiB;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["peak_per_reply"] = peakMiB / replyMiB;
    state.counters["kept_MiB"] = double(kept) / (1024 * 1024);
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_LargestFeedReply)
    ->ArgName("shape")
    ->Arg(int(Shape::receipts))
    ->Arg(int(Shape::unasked))
    ->Arg(int(Shape::numbers))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
