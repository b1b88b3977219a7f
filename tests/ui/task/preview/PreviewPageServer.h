#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <map>
#include <vector>

namespace quillmere::test {

// A web server on 127.0.0.1 with a page per path, recording every request
// with its Cookie header. A path it does not know is never answered.
class PreviewPageServer : public QObject
{
public:
    struct Request
    {
        QByteArray path;
        QByteArray cookie;
    };
    struct Page
    {
        QByteArray headers; // extra lines, each ending in "\r\n"
        QByteArray body;
    };

    PreviewPageServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
    }

    void setPage(const QByteArray &path, Page page) { m_pages[path] = std::move(page); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }
    const std::vector<Request> &requests() const { return m_requests; }
    bool saw(const QByteArray &path) const
    {
        for (const Request &request : m_requests)
            if (request.path == path)
                return true;
        return false;
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request{.path = lines.value(0).split(' ').value(1), .cookie = {}};
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("cookie:"))
                request.cookie = line.mid(7).trimmed();
        m_buffers.erase(socket);
        m_requests.push_back(request);
        const auto page = m_pages.find(request.path);
        if (page == m_pages.end())
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: "
                      + QByteArray::number(page->second.body.size()) + "\r\n" + page->second.headers + "\r\n"
                      + page->second.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QByteArray, Page> m_pages;
    std::map<QTcpSocket *, QByteArray> m_buffers;
    std::vector<Request> m_requests;
};

} // namespace quillmere::test
