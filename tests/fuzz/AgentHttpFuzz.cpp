// The agent connection's HTTP handling, end to end on a loopback socket: the
// bytes are one client's whole upload (head, body, perhaps more requests),
// after which the client stops sending. The server must answer with whole
// HTTP responses and finish with the client: a connection the server keeps
// waiting on after its client has gone is a hang.
//
// "@PORT@" in the input stands for the server's port (the Host header must
// name it) and the key "fuzz-key" is the valid one. The head parser is also
// checked on its own, on the plain text, before the bytes go to the server.
#include "pairwell/text/AsciiCase.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzWorkspace.h"
#include "workspace-service/HttpHead.h"
#include "workspace-service/McpServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>

using namespace quillmere::fuzz;
using quillmere::workspace::Grant;
using quillmere::workspace::McpServer;

namespace {

constexpr auto kPatience = std::chrono::seconds(5);

struct Server
{
    std::unique_ptr<McpServer> server;
    std::uint16_t port = 0;
};

Server &server()
{
    static int argc = 1;
    static char name[] = "fuzz_agent_http";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Server current;
    static std::size_t generation = 0;
    FuzzWorkspace &workspace = FuzzWorkspace::instance();
    auto &service = workspace.service();
    if (!current.server || generation != workspace.generation()) {
        current.server.reset();
        current.server = std::make_unique<McpServer>(
            McpServer::Options{.service = service,
                               .authorize = [](std::string_view key) -> std::optional<Grant> {
                                   if (key != "fuzz-key")
                                       return std::nullopt;
                                   return Grant{};
                               },
                               .announce = [](quillmere::event::Name, std::string_view) {},
                               .version = "1.0"});
        const auto port = current.server->listen(0);
        if (!port)
            fault("agent http", "the server cannot listen: " + current.server->errorText());
        current.port = *port;
        generation = workspace.generation();
    }
    return current;
}

std::string withPort(std::string_view input, std::uint16_t port)
{
    std::string out(input);
    const std::string number = std::to_string(port);
    for (auto at = out.find("@PORT@"); at != std::string::npos; at = out.find("@PORT@", at + number.size()))
        out.replace(at, 6, number);
    return out;
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        fault("agent http", "cannot connect to the server");
    return fd;
}

// Sends everything, then half-closes, and reads what comes back until the
// server closes. The client's socket is watched by the same event loop as the
// server's, so the loop sleeps until either side has something to do.
std::string upload(std::uint16_t port, const std::string &request)
{
    const int fd = connectTo(port);
    std::size_t sent = 0;
    std::string received;
    bool closed = false;
    bool late = false;
    QSocketNotifier writable(qintptr(fd), QSocketNotifier::Write);
    QSocketNotifier readable(qintptr(fd), QSocketNotifier::Read);
    QObject::connect(&writable, &QSocketNotifier::activated, [&] {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += std::size_t(n);
        if (sent == request.size() || (n < 0 && errno != EAGAIN)) {
            writable.setEnabled(false);
            ::shutdown(fd, SHUT_WR);
        }
    });
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EAGAIN)
            closed = true;
    });
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, [&] { late = true; });
    patience.start(kPatience);
    while (!closed && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    writable.setEnabled(false);
    readable.setEnabled(false);
    ::close(fd);
    if (!closed)
        fault("agent http", "the server still holds a connection its client has finished with");
    return received;
}

// Each response is a status line, headers with a Content-Length, and exactly
// that many bytes of body.
void checkResponses(std::string_view received)
{
    while (!received.empty()) {
        if (!received.starts_with("HTTP/1.1 "))
            fault("agent http", "a response that does not start with a status line");
        const auto headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string_view::npos)
            fault("agent http", "a response head without its end");
        const std::string_view head = received.substr(0, headEnd);
        const auto length = head.find("\r\nContent-Length: ");
        if (length == std::string_view::npos)
            fault("agent http", "a response without a Content-Length");
        const std::size_t bodySize = std::stoul(std::string(head.substr(length + 18)));
        if (received.size() < headEnd + 4 + bodySize)
            fault("agent http", "a response body shorter than its Content-Length");
        received.remove_prefix(headEnd + 4 + bodySize);
    }
}

// A head that parses writes back, in the parser's own terms, to a head that
// parses to the same request.
void checkHead(std::string_view upload)
{
    using quillmere::workspace::HttpHead;
    using quillmere::workspace::HttpRefusal;
    const auto end = upload.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return;
    const auto parsedHead = quillmere::workspace::parseHttpHead(upload.substr(0, end));
    if (const auto *refusal = std::get_if<HttpRefusal>(&parsedHead)) {
        if (refusal->status < 400 || refusal->message.empty())
            fault("http head", "a refusal without an error status or a message");
        return;
    }
    const auto &head = std::get<HttpHead>(parsedHead);
    std::string again = head.method + " " + head.target + " HTTP/1.1";
    for (const auto &[name, value] : head.headers) {
        if (name != pairwell::lowerAscii(name))
            fault("http head", "a header name that is not lower case");
        again += "\r\n" + name + ": " + value;
    }
    const auto reparsed = quillmere::workspace::parseHttpHead(again);
    const auto *same = std::get_if<HttpHead>(&reparsed);
    if (!same || same->method != head.method || same->target != head.target || same->headers != head.headers
        || same->contentLength != head.contentLength)
        fault("http head", "a head does not read back from its own terms");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    quillmere::fuzz::withoutLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Server &s = server();
    const std::string bytes = withPort(text(data, size), s.port);
    checkHead(bytes);
    checkResponses(upload(s.port, bytes));
    return 0;
}
