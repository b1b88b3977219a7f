#pragma once

// GitHub's REST API on 127.0.0.1, for the tests of the draft pull request.
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::test {

// GitHub's REST API on 127.0.0.1, on a thread of its own (the test waits on
// the service's pipe). Lists answer `pulls`; a create answers `created`.
class FakeGitHub : public QThread
{
public:
    struct Request
    {
        std::string head; // request line and headers
        std::string body;
    };

    FakeGitHub()
    {
        start();
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_port != 0; });
    }
    ~FakeGitHub() override
    {
        quit();
        wait();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void answer(std::string pulls, std::string created)
    {
        std::lock_guard lock(m_mutex);
        m_pulls = std::move(pulls);
        m_created = std::move(created);
    }
    std::vector<Request> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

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
                const std::size_t end = buffer->find("\r\n\r\n");
                if (end == std::string::npos)
                    return;
                std::string head = buffer->substr(0, end);
                std::size_t length = 0;
                std::string lower = head;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                if (const auto at = lower.find("content-length:"); at != std::string::npos)
                    length = std::stoul(lower.substr(at + 15));
                if (buffer->size() < end + 4 + length)
                    return;
                const std::string body = buffer->substr(end + 4, length);
                std::string reply;
                int status = 200;
                {
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back({head, body});
                    if (head.starts_with("POST")) {
                        status = 201;
                        reply = m_created;
                    } else {
                        reply = m_pulls;
                    }
                }
                const std::string text = "HTTP/1.1 " + std::to_string(status)
                                         + " OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                           "Content-Length: "
                                         + std::to_string(reply.size()) + "\r\n\r\n" + reply;
                socket->write(text.data(), qint64(text.size()));
                socket->disconnectFromHost();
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
    std::mutex m_mutex;
    std::condition_variable m_ready;
    quint16 m_port = 0;
    std::string m_pulls = "[]";
    std::string m_created;
    std::vector<Request> m_requests;
};

} // namespace quillmere::test
