#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

// An HTTP server on 127.0.0.1, on a thread of its own, that asks every
// request for a password and keeps each request's head: as a proxy it shows
// what git would hand one, as a remote what git sends a host it knows nothing
// about.
class LoopbackProxy : public QThread
{
public:
    LoopbackProxy()
    {
        start();
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_port != 0; });
    }
    ~LoopbackProxy() override
    {
        quit();
        wait();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> heads()
    {
        std::lock_guard lock(m_mutex);
        return m_heads;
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
                {
                    std::lock_guard lock(m_mutex);
                    m_heads.push_back(buffer->substr(0, end));
                }
                buffer->erase(0, end + 4);
                const std::string_view reply = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                                               "Content-Length: 0\r\n\r\n";
                socket->write(reply.data(), qint64(reply.size()));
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
    std::vector<std::string> m_heads;
};

} // namespace quillmere::test
