#pragma once

#include "workspace-service/McpTools.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace quillmere::workspace {

class WorkspaceService;
struct HttpRefusal;

// The local MCP server: Streamable HTTP with JSON replies only, on
// 127.0.0.1, for agent clients holding the bearer key. It lives on one
// thread with its own event loop and answers each request completely before
// reading the next one of the same client.
class McpServer : public QObject
{
public:
    struct Limits
    {
        // From a request's first byte to its last; reads do not extend it,
        // so a client trickling bytes cannot hold a connection open.
        std::chrono::milliseconds requestDeadline{10'000};
        // Between requests on a kept-alive connection.
        std::chrono::milliseconds idleTimeout{30'000};
        // Beyond it a new connection closes the one quiet longest, preferring
        // one with no request under way, so idle sockets cannot lock agents out.
        std::size_t maxConnections = 32;
    };

    struct Options
    {
        WorkspaceService &service;
        // Compares in constant time against the current key.
        std::function<bool(std::string_view presented)> keyMatches;
        Announce announce;
        std::string version;
        Limits limits = {};
    };

    explicit McpServer(Options options, QObject *parent = nullptr);
    ~McpServer() override;

    // Listens on 127.0.0.1 at `port` (0: any free one); the port taken, or
    // none with errorText() saying why.
    std::optional<std::uint16_t> listen(std::uint16_t port);
    std::string errorText() const;

    // The JSON-RPC reply to one posted message, none for a notification.
    std::optional<pairwell::json::Value> answer(const pairwell::json::Value &message);

    std::size_t connectionCount() const { return m_peers.size(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Peer
    {
        QByteArray buffer;
        // The idle timeout between requests, the request's deadline during one.
        QTimer *timer = nullptr;
        bool inRequest = false;
        Clock::time_point lastHeard;
    };

    enum class Step { Incomplete, Answered, Closed };

    void accept();
    void makeRoom();
    void drop(QTcpSocket *socket);
    void readFrom(QTcpSocket *socket);
    // Handles the request at the front of the buffer once it is complete.
    Step handleOne(QTcpSocket *socket, Peer &peer);
    void dispatch(QTcpSocket *socket, std::string_view body, bool close);
    void refuse(QTcpSocket *socket, const HttpRefusal &refusal);
    void respond(QTcpSocket *socket, int status, const std::string &body, bool close,
                 std::string_view extraHeaders = {});

    Options m_options;
    QTcpServer *m_server;
    std::uint16_t m_port = 0;
    std::unordered_map<QTcpSocket *, Peer> m_peers;
};

} // namespace quillmere::workspace
