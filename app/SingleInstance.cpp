#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace quillmere {

namespace {

// One line each way: the request, then "ok". Links are bounded by the task
// link rules, so a line never needs to be longer than this.
constexpr qint64 kMaxLine = 64 * 1024;

QByteArray encode(SingleInstance::Request request, const QString &link)
{
    switch (request) {
    case SingleInstance::Request::reopen:
        return "reopen\n";
    case SingleInstance::Request::openLink:
        return "open " + link.toUtf8() + '\n';
    case SingleInstance::Request::ping:
        return "ping\n";
    }
    return {};
}

QString canonicalFolder(const QString &profile)
{
    const QString canonical = QFileInfo(profile).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(profile).absoluteFilePath()) : canonical;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString &profile)
{
    const QByteArray hash =
        QCryptographicHash::hash(canonicalFolder(profile).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("quillmere-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // A path keeps the socket out of the shared temporary folder when the
    // session has a private runtime folder.
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

bool SingleInstance::handOver(Request request, const QString &link) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    const int timeout = static_cast<int>(kAnswerTimeout.count());
    if (!socket.waitForConnected(timeout))
        return false;
    socket.write(encode(request, link));
    if (!socket.waitForBytesWritten(timeout))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeout))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName)) {
        QLocalServer::removeServer(m_serverName);
        if (!server->listen(m_serverName)) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        // The request may have arrived with the connection.
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxLine).trimmed();
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (line == "reopen")
        emit reopenRequested();
    else if (line.startsWith("open "))
        emit linkRequested(QString::fromUtf8(line.mid(5)));
}

} // namespace quillmere

#include "moc_SingleInstance.cpp"
