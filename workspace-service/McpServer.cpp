#include "workspace-service/McpServer.h"

#include "pairwell/json/Write.h"
#include "workspace-service/WorkspaceService.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;
constexpr int kIdleMs = 30'000;
constexpr std::array<std::string_view, 3> kProtocolVersions{"2025-06-18", "2025-03-26", "2024-11-05"};

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

struct Head
{
    std::string method;
    std::string target;
    // Lower-cased names; a repeated header keeps every value.
    std::vector<std::pair<std::string, std::string>> headers;

    const std::string *one(std::string_view name) const
    {
        const std::string *found = nullptr;
        for (const auto &[n, v] : headers)
            if (n == name) {
                if (found)
                    return nullptr; // two of a kind is as good as none
                found = &v;
            }
        return found;
    }
    bool has(std::string_view name) const
    {
        return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == name; });
    }
};

std::optional<Head> parseHead(std::string_view text)
{
    Head head;
    auto lineEnd = text.find("\r\n");
    const std::string_view requestLine = text.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || !requestLine.substr(sp2 + 1).starts_with("HTTP/1."))
        return std::nullopt;
    head.method = requestLine.substr(0, sp1);
    head.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    while (lineEnd != std::string_view::npos && lineEnd + 2 < text.size()) {
        const auto start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        const std::string_view line =
            text.substr(start, lineEnd == std::string_view::npos ? text.npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        head.headers.emplace_back(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return head;
}

const char *reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    default:
        return "Error";
    }
}

Value rpcError(const Value &id, int code, std::string message)
{
    return Value{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

Value rpcResult(const Value &id, Value result)
{
    return Value{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::string errorBody(int code, std::string message)
{
    return pairwell::json::write(rpcError(nullptr, code, std::move(message)), {.escapeSlashes = false});
}

} // namespace

McpServer::McpServer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &McpServer::accept);
}

McpServer::~McpServer() = default;

std::optional<std::uint16_t> McpServer::listen(std::uint16_t port)
{
    // Loopback only: other machines, and other interfaces of this one, never see the server.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return std::nullopt;
    m_port = m_server->serverPort();
    return m_port;
}

std::string McpServer::errorText() const
{
    return m_server->errorString().toStdString();
}

void McpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->start(kIdleMs);
        m_peers.emplace(socket, Peer{.buffer = {}, .idle = idle});
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_peers.erase(socket);
            socket->deleteLater();
        });
    }
}

void McpServer::readFrom(QTcpSocket *socket)
{
    const auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    Peer &peer = it->second;
    peer.idle->start(kIdleMs);
    peer.buffer += socket->readAll();
    while (socket->state() == QAbstractSocket::ConnectedState && handleOne(socket, peer)) {
    }
}

bool McpServer::handleOne(QTcpSocket *socket, Peer &peer)
{
    const qsizetype headEnd = peer.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (peer.buffer.size() > kMaxHeaderBytes)
            respond(socket, 400, errorBody(-32600, "The request headers are too large."), true);
        return false;
    }
    if (headEnd > kMaxHeaderBytes) {
        respond(socket, 400, errorBody(-32600, "The request headers are too large."), true);
        return false;
    }
    const auto head = parseHead(std::string_view(peer.buffer.constData(), std::size_t(headEnd)));
    if (!head) {
        respond(socket, 400, errorBody(-32600, "The request is not HTTP/1.1."), true);
        return false;
    }
    // Browsers send Origin, and a rebound DNS name shows in Host: a page
    // elsewhere must never reach the workspace through the user's browser.
    const std::string *host = head->one("host");
    const std::string port = std::to_string(m_port);
    if (!host || (lower(*host) != "127.0.0.1:" + port && lower(*host) != "localhost:" + port) || head->has("origin")) {
        respond(socket, 403, errorBody(-32600, "This server only answers local agent clients."), true);
        return false;
    }
    const std::string *auth = head->one("authorization");
    if (!auth || !auth->starts_with("Bearer ") || !m_options.keyMatches(trim(std::string_view(*auth).substr(7)))) {
        respond(socket, 401, errorBody(-32600, "The connection key is missing or no longer valid."), true,
                "WWW-Authenticate: Bearer\r\n");
        return false;
    }
    const std::string path = head->target.substr(0, head->target.find('?'));
    if (path != "/mcp") {
        respond(socket, 404, errorBody(-32600, "The endpoint is /mcp."), true);
        return false;
    }
    if (head->method != "POST") {
        respond(socket, 405, errorBody(-32600, "Post JSON-RPC messages to /mcp."), true, "Allow: POST\r\n");
        return false;
    }
    const std::string *length = head->one("content-length");
    if (head->has("transfer-encoding") || !length) {
        respond(socket, 411, errorBody(-32600, "Send the body with a Content-Length."), true);
        return false;
    }
    std::size_t bodySize = 0;
    const auto parsed = std::from_chars(length->data(), length->data() + length->size(), bodySize);
    if (parsed.ec != std::errc() || parsed.ptr != length->data() + length->size()) {
        respond(socket, 400, errorBody(-32600, "The Content-Length is not a number."), true);
        return false;
    }
    if (bodySize > kMaxBodyBytes) {
        respond(socket, 413, errorBody(-32600, "The request body is larger than 4 MiB."), true);
        return false;
    }
    const auto total = qsizetype(std::size_t(headEnd) + 4 + bodySize);
    if (peer.buffer.size() < total)
        return false;
    const std::string body(peer.buffer.constData() + headEnd + 4, bodySize);
    peer.buffer.remove(0, total);
    const std::string *connection = head->one("connection");
    const bool close = connection && lower(*connection) == "close";

    Value message;
    try {
        message = pairwell::json::parse(body);
    } catch (const std::exception &) {
        respond(socket, 400, errorBody(-32700, "The body is not JSON."), close);
        return !close;
    }
    std::optional<Value> reply;
    try {
        reply = answer(message);
    } catch (const std::exception &e) {
        // Nothing may escape into Qt's event loop; the client learns the request failed.
        std::cerr << "quillmere-service: an agent request failed: " << e.what() << '\n';
        reply = rpcError(nullptr, -32603, "Quillmere couldn’t answer this request.");
    }
    if (reply)
        respond(socket, 200, pairwell::json::write(*reply, {.escapeSlashes = false}), close);
    else
        respond(socket, 202, {}, close);
    return !close;
}

std::optional<Value> McpServer::answer(const Value &message)
{
    if (!message.is_object())
        return rpcError(nullptr, -32600, "Send one JSON-RPC message per request.");
    const auto idIt = message.find("id");
    const bool hasId = idIt != message.end();
    const Value id = hasId ? *idIt : Value();
    const auto methodIt = message.find("method");
    if (methodIt == message.end() || !methodIt->is_string()) {
        // A client's reply to a request of ours: we send none, so there is nothing to match.
        if (hasId && (message.contains("result") || message.contains("error")))
            return std::nullopt;
        return rpcError(id, -32600, "The message has no method.");
    }
    if (!hasId)
        return std::nullopt; // notifications need no answer
    const std::string &method = methodIt->get_ref<const std::string &>();
    const auto paramsIt = message.find("params");
    const Value params = paramsIt != message.end() && paramsIt->is_object() ? *paramsIt : Value::object();
    if (method == "initialize") {
        std::string version(kProtocolVersions[0]);
        if (params.contains("protocolVersion") && params["protocolVersion"].is_string()) {
            const auto asked = params["protocolVersion"].get<std::string>();
            if (std::find(kProtocolVersions.begin(), kProtocolVersions.end(), asked) != kProtocolVersions.end())
                version = asked;
        }
        return rpcResult(id, Value{{"protocolVersion", version},
                                   {"capabilities", {{"tools", Value::object()}}},
                                   {"serverInfo", {{"name", "quillmere"}, {"version", m_options.version}}}});
    }
    if (method == "ping")
        return rpcResult(id, Value::object());
    if (method == "tools/list")
        return rpcResult(id, mcpToolList());
    if (method == "tools/call") {
        if (!params.contains("name") || !params["name"].is_string())
            return rpcError(id, -32602, "Name the tool to call.");
        const Value arguments = params.contains("arguments") ? params["arguments"] : Value::object();
        try {
            return rpcResult(
                id, callMcpTool(m_options.service, params["name"].get<std::string>(), arguments, m_options.announce));
        } catch (const UnknownToolError &) {
            return rpcError(id, -32602, "There is no tool “" + params["name"].get<std::string>() + "”.");
        }
    }
    return rpcError(id, -32601, "There is no method “" + method + "”.");
}

void McpServer::respond(QTcpSocket *socket, int status, const std::string &body, bool close,
                        std::string_view extraHeaders)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    if (!body.empty())
        out += "Content-Type: application/json\r\n";
    out += extraHeaders;
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    socket->write(out.data(), qint64(out.size()));
    if (close)
        socket->disconnectFromHost();
}

} // namespace quillmere::workspace
