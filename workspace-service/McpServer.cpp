#include "workspace-service/McpServer.h"

#include "pairwell/json/Write.h"
#include "pairwell/text/AsciiCase.h"
#include "service/records/JsonRpcCodes.h"
#include "workspace-service/HttpHead.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/WorkspaceService.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;
constexpr std::array<std::string_view, 3> kProtocolVersions{"2025-06-18", "2025-03-26", "2024-11-05"};

// Who may ask: only a local agent client holding the key. Browsers send
// Origin, and a rebound DNS name shows in Host: a page elsewhere must never
// reach the workspace through the user's browser.
std::optional<HttpRefusal>
refuseAccess(const HttpHead &head, bool fromLoopback, std::uint16_t port,
             const std::function<std::optional<Grant>(std::string_view)> &authorize, std::optional<Grant> &grant)
{
    const std::string *host = head.one("host");
    const std::string portText = std::to_string(port);
    const std::string hostName = host ? pairwell::lowerAscii(*host) : std::string();
    const bool localHost = hostName == "127.0.0.1:" + portText || hostName == "localhost:" + portText;
    if (!fromLoopback || !localHost || head.has("origin"))
        return HttpRefusal{.status = 403, .message = "This server only answers local agent clients."};
    // The scheme's name is case-insensitive (RFC 7235); the key is not.
    const std::string *auth = head.one("authorization");
    constexpr std::string_view kScheme = "bearer ";
    if (auth && auth->size() > kScheme.size() && pairwell::lowerAscii(auth->substr(0, kScheme.size())) == kScheme)
        grant = authorize(trimBlanks(std::string_view(*auth).substr(kScheme.size())));
    if (!grant)
        return HttpRefusal{.status = 401,
                           .message = "The connection key is missing or no longer valid.",
                           .extraHeaders = "WWW-Authenticate: Bearer\r\n"};
    return std::nullopt;
}

// What may be asked: a POST to /mcp whose body has a length within the cap.
std::optional<HttpRefusal> refuseRequest(const HttpHead &head)
{
    if (head.target.substr(0, head.target.find('?')) != "/mcp")
        return HttpRefusal{.status = 404, .message = "The endpoint is /mcp."};
    if (head.method != "POST")
        return HttpRefusal{
            .status = 405, .message = "Post JSON-RPC messages to /mcp.", .extraHeaders = "Allow: POST\r\n"};
    if (head.has("transfer-encoding") || !head.contentLength)
        return HttpRefusal{.status = 411, .message = "Send the body with a Content-Length."};
    if (*head.contentLength > kMaxBodyBytes)
        return HttpRefusal{.status = 413, .message = "The request body is larger than 4 MiB."};
    return std::nullopt;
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

Value rpcError(const Value &id, jsonrpc::ErrorCode code, std::string message)
{
    return Value{
        {"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", jsonrpc::codeOf(code)}, {"message", std::move(message)}}}};
}

Value rpcResult(const Value &id, Value result)
{
    return Value{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::string errorBody(jsonrpc::ErrorCode code, std::string message)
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
        makeRoom();
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->start(m_options.limits.idleTimeout);
        m_peers.emplace(socket, Peer{.buffer = {}, .timer = timer, .inRequest = false, .lastHeard = Clock::now()});
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_peers.erase(socket);
            socket->deleteLater();
        });
    }
}

void McpServer::makeRoom()
{
    while (!m_peers.empty() && m_peers.size() >= m_options.limits.maxConnections) {
        // The connection quiet longest goes, one between requests before one in the middle of a request.
        const auto quietest = std::min_element(m_peers.begin(), m_peers.end(), [](const auto &a, const auto &b) {
            return std::pair(a.second.inRequest, a.second.lastHeard)
                   < std::pair(b.second.inRequest, b.second.lastHeard);
        });
        drop(quietest->first);
    }
}

void McpServer::drop(QTcpSocket *socket)
{
    m_peers.erase(socket);
    socket->abort();
    socket->deleteLater();
}

void McpServer::readFrom(QTcpSocket *socket)
{
    const auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    Peer &peer = it->second;
    peer.buffer += socket->readAll();
    peer.lastHeard = Clock::now();
    for (;;) {
        if (!peer.inRequest && !peer.buffer.isEmpty()) {
            // The deadline runs from a request's first byte and is not restarted by later reads.
            peer.inRequest = true;
            peer.timer->start(m_options.limits.requestDeadline);
        }
        if (socket->state() != QAbstractSocket::ConnectedState || handleOne(socket, peer) != Step::Answered)
            return;
        peer.inRequest = false;
        peer.timer->start(m_options.limits.idleTimeout);
    }
}

McpServer::Step McpServer::handleOne(QTcpSocket *socket, Peer &peer)
{
    const qsizetype headEnd = peer.buffer.indexOf("\r\n\r\n");
    if (headEnd > kMaxHeaderBytes || (headEnd < 0 && peer.buffer.size() > kMaxHeaderBytes)) {
        refuse(socket, HttpRefusal{.status = 400, .message = "The request headers are too large."});
        return Step::Closed;
    }
    if (headEnd < 0)
        return Step::Incomplete;
    auto parsed = parseHttpHead(std::string_view(peer.buffer.constData(), std::size_t(headEnd)));
    if (const auto *refusal = std::get_if<HttpRefusal>(&parsed)) {
        refuse(socket, *refusal);
        return Step::Closed;
    }
    const HttpHead &head = std::get<HttpHead>(parsed);
    std::optional<Grant> grant;
    auto refusal = refuseAccess(head, socket->peerAddress().isLoopback(), m_port, m_options.authorize, grant);
    if (!refusal)
        refusal = refuseRequest(head);
    if (refusal) {
        refuse(socket, *refusal);
        return Step::Closed;
    }
    const auto total = qsizetype(std::size_t(headEnd) + 4 + *head.contentLength);
    if (peer.buffer.size() < total)
        return Step::Incomplete;
    const std::string *connection = head.one("connection");
    const bool close = connection && pairwell::lowerAscii(*connection) == "close";
    const std::string body(peer.buffer.constData() + headEnd + 4, *head.contentLength);
    peer.buffer.remove(0, total);
    dispatch(socket, body, close, *grant);
    return close ? Step::Closed : Step::Answered;
}

void McpServer::dispatch(QTcpSocket *socket, std::string_view body, bool close, const Grant &grant)
{
    Value message;
    try {
        message = pairwell::json::parse(body);
    } catch (const pairwell::json::DecodeError &e) {
        respond(socket, 400,
                errorBody(jsonrpc::ErrorCode::parseError, e.kind() == pairwell::json::DecodeError::Kind::TooDeep
                                                              ? "The body nests arrays and objects deeper than "
                                                                    + std::to_string(pairwell::json::kMaxNestingDepth)
                                                                    + " levels."
                                                              : std::string("The body is not JSON.")),
                close);
        return;
    }
    std::optional<Value> reply;
    try {
        reply = answer(message, grant);
    } catch (const std::exception &e) {
        // Nothing may escape into Qt's event loop; the client learns the request failed.
        qCWarning(lcServiceConnection, "an agent request failed: %s", e.what());
        reply = rpcError(nullptr, jsonrpc::ErrorCode::internalError, "Quillmere couldn’t answer this request.");
    }
    std::string text;
    try {
        text = reply ? pairwell::json::write(*reply, {.escapeSlashes = false}) : std::string();
    } catch (const pairwell::json::EncodeError &e) {
        qCWarning(lcServiceConnection, "an agent reply could not be written: %s", e.description().c_str());
        text = errorBody(jsonrpc::ErrorCode::internalError, "Quillmere couldn’t answer this request.");
    }
    respond(socket, text.empty() ? 202 : 200, text, close);
}

void McpServer::refuse(QTcpSocket *socket, const HttpRefusal &refusal)
{
    respond(socket, refusal.status, errorBody(jsonrpc::ErrorCode::invalidRequest, refusal.message), true,
            refusal.extraHeaders);
}

std::optional<Value> McpServer::answer(const Value &message, const Grant &grant)
{
    static const Value kNone;
    static const Value kNoParams = Value::object();
    if (!message.is_object())
        return rpcError(nullptr, jsonrpc::ErrorCode::invalidRequest, "Send one JSON-RPC message per request.");
    // Read in place: a copy of an attacker's value would be a recursion of its own.
    const auto idIt = message.find("id");
    const bool hasId = idIt != message.end();
    const Value &id = hasId ? *idIt : kNone;
    const auto methodIt = message.find("method");
    if (methodIt == message.end() || !methodIt->is_string()) {
        // A client's reply to a request of ours: we send none, so there is nothing to match.
        if (hasId && (message.contains("result") || message.contains("error")))
            return std::nullopt;
        return rpcError(id, jsonrpc::ErrorCode::invalidRequest, "The message has no method.");
    }
    if (!hasId)
        return std::nullopt; // notifications need no answer
    const std::string &method = methodIt->get_ref<const std::string &>();
    const auto paramsIt = message.find("params");
    const Value &params = paramsIt != message.end() && paramsIt->is_object() ? *paramsIt : kNoParams;
    if (method == "initialize") {
        std::string version(kProtocolVersions[0]);
        const auto asked = params.find("protocolVersion");
        if (asked != params.end() && asked->is_string()
            && std::find(kProtocolVersions.begin(), kProtocolVersions.end(), asked->get_ref<const std::string &>())
                   != kProtocolVersions.end())
            version = asked->get<std::string>();
        return rpcResult(id, Value{{"protocolVersion", version},
                                   {"capabilities", {{"tools", Value::object()}}},
                                   {"serverInfo", {{"name", "quillmere"}, {"version", m_options.version}}}});
    }
    if (method == "ping")
        return rpcResult(id, Value::object());
    if (method == "tools/list")
        return rpcResult(id, mcpToolList(grant));
    if (method == "tools/call") {
        const auto name = params.find("name");
        if (name == params.end() || !name->is_string())
            return rpcError(id, jsonrpc::ErrorCode::invalidParams, "Name the tool to call.");
        const auto arguments = params.find("arguments");
        const std::string &tool = name->get_ref<const std::string &>();
        try {
            return rpcResult(id, callMcpTool(m_options.service, tool, arguments != params.end() ? *arguments : kNoParams,
                                             m_options.announce, grant));
        } catch (const UnknownToolError &) {
            return rpcError(id, jsonrpc::ErrorCode::invalidParams, "There is no tool “" + tool + "”.");
        }
    }
    return rpcError(id, jsonrpc::ErrorCode::methodNotFound, "There is no method “" + method + "”.");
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
