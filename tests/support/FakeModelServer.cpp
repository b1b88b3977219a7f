#include "tests/support/FakeModelServer.h"

#include "pairwell/json/Write.h"

#include <QPointer>
#include <QTcpSocket>

namespace quillmere::test {

namespace json = pairwell::json;

FakeModelServer::FakeModelServer(QObject *parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl FakeModelServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.serverPort()));
}

void FakeModelServer::answer(const json::Value &content)
{
    answerContent(json::write(content));
}

void FakeModelServer::answerContent(const std::string &content)
{
    const json::Value envelope{
        {"object", "chat.completion"},
        {"choices", json::Value::array({json::Value{{"index", 0},
                                                    {"finish_reason", "stop"},
                                                    {"message", {{"role", "assistant"}, {"content", content}}}}})}};
    answerRaw(200, QByteArray::fromStdString(json::write(envelope)));
}

void FakeModelServer::answerRaw(int status, QByteArray body, bool held)
{
    m_script.push_back({.status = status, .body = std::move(body), .held = held});
}

void FakeModelServer::release()
{
    auto held = std::move(m_held);
    m_held.clear();
    for (auto &[socket, answer] : held) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            respond(socket, answer.status, answer.body);
        else
            ++m_abandoned;
    }
}

void FakeModelServer::serve(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    if (buffer.size() - headEnd - 4 < length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray method = first.value(0);
    const QByteArray path = first.value(1);
    const QByteArray body = buffer.mid(headEnd + 4, length);

    if (method == "GET" && path == "/v1/models")
        m_listings.push_back(std::chrono::steady_clock::now());
    if (loading) {
        respond(socket, 503, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");
        return;
    }
    if (method == "GET" && path == "/v1/models") {
        json::Value data = json::Value::array();
        for (const std::string &id : models)
            data.push_back(json::Value{{"id", id}, {"object", "model"}});
        respond(socket, 200, QByteArray::fromStdString(json::write(json::Value{{"object", "list"}, {"data", data}})));
        return;
    }
    if (method == "POST" && path == "/v1/chat/completions") {
        m_chats.push_back({.method = method,
                           .path = path,
                           .body = json::tryParse(body.toStdString()).value_or(json::Value())});
        if (m_script.empty()) {
            respond(socket, 500, R"({"error":{"message":"no answer scripted"}})");
            return;
        }
        Answer answer = std::move(m_script.front());
        m_script.pop_front();
        if (answer.held) {
            m_held.emplace_back(socket, std::move(answer));
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                    if (it->first == socket) {
                        m_held.erase(it);
                        ++m_abandoned;
                        return;
                    }
                }
            });
            return;
        }
        respond(socket, answer.status, answer.body);
        return;
    }
    respond(socket, 404, R"({"error":{"message":"not found"}})");
}

void FakeModelServer::respond(QTcpSocket *socket, int status, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace quillmere::test

#include "moc_FakeModelServer.cpp"
