// The agent server's HTTP side: its head parser on plain strings, and its
// deadline and connection cap on real sockets, with the limits shortened.
#include "workspace-service/McpServer.h"

#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/HttpHead.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;
using namespace std::chrono_literals;

TEST(HttpHead, ReadsAnHttp11HeadAndRefusesAnythingElse)
{
    const auto parsed = parseHttpHead("POST /mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8\r\nX-Twice:  one \r\n"
                                      "x-twice: two\r\nContent-Length: 12\r\nEmpty:");
    ASSERT_TRUE(std::holds_alternative<HttpHead>(parsed));
    const auto &head = std::get<HttpHead>(parsed);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/mcp?x=1");
    EXPECT_EQ(*head.one("host"), "127.0.0.1:8");
    EXPECT_EQ(head.one("x-twice"), nullptr); // two of a kind are as good as none
    EXPECT_TRUE(head.has("x-twice"));
    EXPECT_EQ(*head.one("empty"), "");
    EXPECT_EQ(head.contentLength, 12u);
    EXPECT_EQ(std::get<HttpHead>(parseHttpHead("GET / HTTP/1.1")).contentLength, std::nullopt);

    const struct
    {
        std::string text;
        const char *says;
    } refused[] = {
        {"POST /mcp HTTP/1.0\r\nHost: 127.0.0.1:8", "not HTTP/1.1"},
        {"POST /mcp HTTP/2", "not HTTP/1.1"},
        {"POST /mcp http/1.1", "not HTTP/1.1"},
        {"", "request line"},
        {"POST /mcp", "request line"},
        {"POST  /mcp HTTP/1.1", "request line"},
        {"POST /mcp HTTP/1.1 x", "request line"},
        {"POST mcp HTTP/1.1", "request line"},
        {"PO\x01ST /mcp HTTP/1.1", "request line"},
        {"POST /mcp HTTP/1.1\r\nno colon", "header line"},
        {"POST /mcp HTTP/1.1\r\nHost: a\r\n folded: b", "header line"},
        {"POST /mcp HTTP/1.1\r\nContent-Length : 2", "header line"},
        {"POST /mcp HTTP/1.1\r\n: nameless", "header line"},
        {"POST /mcp HTTP/1.1\r\nX: a\nb", "header line"},
        {"POST /mcp HTTP/1.1\r\nHost: a\r\n", "header line"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: -1", "not a number"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: +2", "not a number"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 2x", "not a number"},
        {"POST /mcp HTTP/1.1\r\nContent-Length:", "not a number"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999999999999", "not a number"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2", "more than one"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.text);
        const auto result = parseHttpHead(r.text);
        ASSERT_TRUE(std::holds_alternative<HttpRefusal>(result));
        EXPECT_EQ(std::get<HttpRefusal>(result).status, 400);
        EXPECT_NE(std::get<HttpRefusal>(result).message.find(r.says), std::string::npos)
            << std::get<HttpRefusal>(result).message;
    }
}

namespace {

// A client socket that the test drives byte by byte while the server runs
// on this thread's event loop.
class Client
{
public:
    explicit Client(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    ~Client() { ::close(m_fd); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    void send(std::string_view bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Takes what has arrived; true once the server has closed its end.
    bool closedByServer()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, std::size_t(n));
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

    // Whether the server (on this thread) has read all that was sent: none
    // of it is unacknowledged here, nor unread in the server's receive queue.
    bool readByServer(std::uint16_t serverPort) const
    {
        int unacknowledged = 0;
        sockaddr_in own{};
        socklen_t size = sizeof own;
        if (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&own), &size) != 0)
            return false;
        const auto portOf = [](const std::string &address) {
            return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
        };
        std::ifstream table("/proc/self/net/tcp");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            if (portOf(local) == serverPort && portOf(remote) == ntohs(own.sin_port))
                return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) == 0;
        }
        return false;
    }

    std::string received;

private:
    int m_fd;
};

class McpServerLimits : public ServiceTest
{
protected:
    void TearDown() override
    {
        server.reset();
        ServiceTest::TearDown();
    }

    void start(McpServer::Limits limits)
    {
        server = std::make_unique<McpServer>(McpServer::Options{.service = *service,
                                                                .authorize =
                                                                    [](std::string_view k) -> std::optional<Grant> {
                                                                    if (k != "k")
                                                                        return std::nullopt;
                                                                    return Grant{};
                                                                },
                                                                .announce = {},
                                                                .version = "1.0",
                                                                .limits = limits});
        port = server->listen(0).value_or(0);
        ASSERT_NE(port, 0);
    }

    std::string request(std::string_view body) const
    {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
               + "\r\nAuthorization: Bearer k\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size())
               + "\r\n\r\n" + std::string(body);
    }

    bool waitForConnections(std::size_t n)
    {
        return QTest::qWaitFor([&] { return server->connectionCount() == n; }, quillmere::test::kProcessAnswerMs);
    }

    std::unique_ptr<McpServer> server;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(McpServerLimits, ARequestTricklingInIsClosedAtItsDeadline)
{
    start({.requestDeadline = 400ms, .idleTimeout = 30s, .maxConnections = 32});
    Client slow(port);
    const std::string head = request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    std::size_t sent = 0;
    // One byte every 50 ms: a timer restarted by each read would never fire.
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (sent < head.size())
            slow.send(std::string_view(head).substr(sent++, 1));
    });
    QElapsedTimer clock;
    clock.start();
    drip.start(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.closedByServer(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_LT(sent, head.size() / 2);
    EXPECT_TRUE(waitForConnections(0));

    // A client that sends its request at once is answered as before.
    Client quick(port);
    quick.send(request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick.closedByServer(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(quick.received.starts_with("HTTP/1.1 200 OK")) << quick.received;
}

TEST_F(McpServerLimits, AtTheCapTheConnectionQuietLongestMakesRoom)
{
    start({.requestDeadline = 10s, .idleTimeout = 30s, .maxConnections = 3});
    Client busy(port);
    ASSERT_TRUE(waitForConnections(1));
    Client idleOldest(port);
    ASSERT_TRUE(waitForConnections(2));
    Client idle(port);
    ASSERT_TRUE(waitForConnections(3));
    // The oldest connection has a request under way, so it is not the one to go.
    const std::string ping = request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    busy.send(ping.substr(0, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.readByServer(port); }, quillmere::test::kProcessAnswerMs));

    Client newcomer(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleOldest.closedByServer(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(waitForConnections(3));
    EXPECT_FALSE(busy.closedByServer());
    EXPECT_FALSE(idle.closedByServer());
    EXPECT_FALSE(newcomer.closedByServer());

    busy.send(ping.substr(20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.closedByServer(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(busy.received.starts_with("HTTP/1.1 200 OK")) << busy.received;
}
