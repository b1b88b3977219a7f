#include "tests/support/ScriptedModelServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quillmere::test {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr std::size_t kMaxKept = 2000;

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

const char *reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

void reply(QTcpSocket *socket, const HttpAnswer &answer, bool close)
{
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status)
                       + "\r\nContent-Type: " + answer.contentType + "\r\nCache-Control: no-cache\r\nContent-Length: "
                       + std::to_string(answer.body.size()) + (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
    socket->write(head.data(), qint64(head.size()));
    socket->write(answer.body.data(), qint64(answer.body.size()));
    if (close) {
        // Nothing more is read from a connection being closed.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->disconnectFromHost();
    }
}

// The request line and headers of `head`; false when they are malformed.
bool parseHead(std::string_view head, HttpRequest &request)
{
    std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    const std::size_t space = line.find(' ');
    const std::size_t second = line.find(' ', space == std::string_view::npos ? space : space + 1);
    if (space == std::string_view::npos || second == std::string_view::npos
        || !line.substr(second + 1).starts_with("HTTP/1."))
        return false;
    request.method = std::string(line.substr(0, space));
    request.target = std::string(line.substr(space + 1, second - space - 1));
    while (end != std::string_view::npos) {
        const std::size_t from = end + 2;
        end = head.find("\r\n", from);
        const std::string_view field = head.substr(from, end == std::string_view::npos ? end : end - from);
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        std::string name(field.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        request.headers.emplace_back(std::move(name), trimmed(field.substr(colon + 1)));
    }
    return true;
}

} // namespace

ScriptedModelServer::ScriptedModelServer(ModelWire wire) : m_wire(wire)
{
    start();
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_port != 0; });
}

ScriptedModelServer::~ScriptedModelServer()
{
    quit();
    wait();
}

std::string ScriptedModelServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void ScriptedModelServer::add(ModelScript script)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

std::vector<HttpRequest> ScriptedModelServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedModelServer::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

void ScriptedModelServer::run()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setReadBufferSize(qint64(kMaxHead + kMaxBody));
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { read(socket, *buffer); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    {
        std::lock_guard lock(m_mutex);
        m_port = server.serverPort();
    }
    m_ready.notify_all();
    exec();
}

void ScriptedModelServer::read(QTcpSocket *socket, std::string &buffer)
{
    buffer += socket->readAll().toStdString();
    for (;;) {
        HttpRequest request;
        int bad = 0;
        if (!take(buffer, request, bad)) {
            // Never more than one whole request and the next one's head.
            if (!bad && buffer.size() > kMaxHead + kMaxBody + kMaxHead)
                bad = 413;
            if (bad) {
                std::lock_guard lock(m_mutex);
                ++m_refused;
                reply(socket, {.status = bad, .contentType = "text/plain", .body = reason(bad)}, true);
            }
            return;
        }
        const bool close = request.header("connection") == "close";
        reply(socket, answer(request), close);
        if (close)
            return;
    }
}

bool ScriptedModelServer::take(std::string &buffer, HttpRequest &request, int &bad)
{
    const std::size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        bad = buffer.size() > kMaxHead ? 431 : 0;
        return false;
    }
    if (headEnd > kMaxHead) {
        bad = 431;
        return false;
    }
    if (!parseHead(std::string_view(buffer).substr(0, headEnd), request)) {
        bad = 400;
        return false;
    }
    // Bodies come with their length: chunked or compressed ones are refused
    // rather than decoded.
    if (!request.header("transfer-encoding").empty() || !request.header("content-encoding").empty()) {
        bad = 411;
        return false;
    }
    const std::string length = request.header("content-length");
    if (length.size() > 9
        || !std::all_of(length.begin(), length.end(), [](unsigned char c) { return std::isdigit(c); })) {
        bad = length.size() > 9 ? 413 : 400;
        return false;
    }
    const std::size_t size = length.empty() ? 0 : std::stoul(length);
    if (size > kMaxBody) {
        bad = 413;
        return false;
    }
    if (buffer.size() - headEnd - 4 < size)
        return false;
    request.body = buffer.substr(headEnd + 4, size);
    buffer.erase(0, headEnd + 4 + size);
    return true;
}

HttpAnswer ScriptedModelServer::answer(const HttpRequest &request)
{
    std::vector<ModelScript> scripts;
    int serial = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_requests.size() < kMaxKept)
            m_requests.push_back(request);
        serial = ++m_serial;
        scripts = m_scripts;
    }
    return answerModelRequest(m_wire, request, scripts, serial);
}

} // namespace quillmere::test
