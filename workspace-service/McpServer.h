#pragma once

#include "workspace-service/McpTools.h"

#include <QObject>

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

// The local MCP server: Streamable HTTP with JSON replies only, on
// 127.0.0.1, for agent clients holding the bearer key. It lives on one
// thread with its own event loop and answers each request completely before
// reading the next one of the same client.
class McpServer : public QObject
{
public:
    struct Options
    {
        WorkspaceService &service;
        // Compares in constant time against the current key.
        std::function<bool(std::string_view presented)> keyMatches;
        Announce announce;
        std::string version;
    };

    explicit McpServer(Options options, QObject *parent = nullptr);
    ~McpServer() override;

    // Listens on 127.0.0.1 at `port` (0: any free one); the port taken, or
    // none with errorText() saying why.
    std::optional<std::uint16_t> listen(std::uint16_t port);
    std::string errorText() const;

    // The JSON-RPC reply to one posted message, none for a notification.
    std::optional<pairwell::json::Value> answer(const pairwell::json::Value &message);

private:
    struct Peer
    {
        QByteArray buffer;
        QTimer *idle = nullptr;
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    // Handles one complete request at the front of the buffer; false while
    // the request is still incomplete or the socket was closed.
    bool handleOne(QTcpSocket *socket, Peer &peer);
    void respond(QTcpSocket *socket, int status, const std::string &body, bool close,
                 std::string_view extraHeaders = {});

    Options m_options;
    QTcpServer *m_server;
    std::uint16_t m_port = 0;
    std::unordered_map<QTcpSocket *, Peer> m_peers;
};

} // namespace quillmere::workspace
