#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quillmere::test {

// An HTTP listener on 127.0.0.1, on a thread of its own so that it answers
// while the test blocks on the service's pipe. Each whole request (its head,
// and as much body as its Content-Length says) goes to `respond`, called on
// the listener's thread; what it returns is written back.
class LoopbackListener : public QThread
{
public:
    struct Request
    {
        std::string head; // request line and headers
        std::string body;
    };
    struct Reply
    {
        std::string text; // the whole response, status line first
        bool close = false;
    };
    using Respond = std::function<Reply(const Request &)>;

    explicit LoopbackListener(Respond respond) : m_respond(std::move(respond))
    {
        start();
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_port != 0; });
    }
    ~LoopbackListener() override
    {
        quit();
        wait();
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll().toStdString();
                while (const std::optional<Request> request = take(*buffer)) {
                    const Reply reply = m_respond(*request);
                    socket->write(reply.text.data(), qint64(reply.text.size()));
                    if (reply.close) {
                        socket->disconnectFromHost();
                        return;
                    }
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
        {
            std::lock_guard lock(m_mutex);
            m_port = server.serverPort();
        }
        m_ready.notify_all();
        exec();
    }

private:
    // The first whole request in `buffer`, taken out of it; none while its
    // head or body is still arriving.
    static std::optional<Request> take(std::string &buffer)
    {
        const std::size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos)
            return std::nullopt;
        std::string head = buffer.substr(0, end);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t length = 0;
        if (const auto at = lower.find("content-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 15));
        if (buffer.size() < end + 4 + length)
            return std::nullopt;
        Request request{.head = std::move(head), .body = buffer.substr(end + 4, length)};
        buffer.erase(0, end + 4 + length);
        return request;
    }

    Respond m_respond;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    quint16 m_port = 0;
};

} // namespace quillmere::test
