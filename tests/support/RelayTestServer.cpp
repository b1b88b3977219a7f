#include "tests/support/RelayTestServer.h"

#include "tests/support/Wait.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

namespace quillmere::test {

namespace {

// One request without credentials, for start-up and the first administrator.
int request(const QByteArray &method, const QString &url, const QByteArray &body = {})
{
    QNetworkAccessManager network;
    QNetworkRequest r{QUrl(url)};
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A loaded machine may keep the server's first answers waiting a while:
    // the wait outlasts the request's own limit, which ends it.
    r.setTransferTimeout(10000);
    QNetworkReply *reply = network.sendCustomRequest(r, method, body);
    waitUntil([&] { return reply->isFinished(); }, 12000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// The task's end on the event loop; its failure as text.
std::string finish(QCoro::Task<> task)
{
    const std::exception_ptr error = run(std::move(task), 30000);
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

} // namespace

RelayTestServer::~RelayTestServer()
{
    stop();
}

std::string RelayTestServer::start()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString script = QStringLiteral(QUILLMERE_RELAY_SERVER_DIR "/serve.js");
    if (node.isEmpty())
        return "node is missing: the relay tests need Node.js (scripts/install-deps.sh)";
    if (!QFile::exists(QStringLiteral(QUILLMERE_RELAY_SERVER_DIR "/node_modules/pouchdb-server/lib/index.js")))
        return "PouchDB Server is missing: npm ci --omit=optional --prefix tests/relay-server";
    const QString config = m_folder.filePath(QStringLiteral("config.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write("{}") != 2)
        return "cannot write the server's configuration";
    file.close();
    // The server binds a port the system picks and writes it here once it listens.
    const QString portFile = m_folder.filePath(QStringLiteral("port"));
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setWorkingDirectory(m_folder.path());
    m_process->start(node, {script, portFile, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--in-memory"), QStringLiteral("--dir"), m_folder.path(),
                            QStringLiteral("--config"), config, QStringLiteral("--no-stdout-logs")});
    if (!m_process->waitForStarted(kProcessAnswerMs))
        return "PouchDB Server did not start";
    if (!waitUntil([&] { return QFile::exists(portFile) || m_process->state() == QProcess::NotRunning; },
                   kProcessAnswerMs)
        || !QFile::exists(portFile))
        return "PouchDB Server did not listen";
    QFile port(portFile);
    bool read = false;
    const int number = port.open(QIODevice::ReadOnly) ? port.readAll().trimmed().toInt(&read) : 0;
    if (!read || number <= 0 || number > 65535)
        return "PouchDB Server named no port";
    m_url = "http://127.0.0.1:" + std::to_string(number);
    const QString base = QString::fromStdString(m_url);
    if (!waitUntil([&] { return request("GET", base + "/") == 200; }, kProcessAnswerMs))
        return "PouchDB Server did not answer";
    if (request("PUT", base + "/_config/admins/" + QString::fromStdString(m_administrator.name),
                QByteArray("\"") + m_administrator.password.c_str() + "\"")
        != 200)
        return "cannot make the server's administrator";
    const auto admin = administratorConnection("_users");
    return finish([](std::shared_ptr<relay::CouchRelayDatabase> admin) -> QCoro::Task<> {
        co_await relay::createRelayUser(admin, kComputer, kComputerPassword, relay::kComputerRole);
        co_await relay::createRelayUser(admin, kPhone, kPhonePassword, relay::kPhoneRole);
    }(admin));
}

void RelayTestServer::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

std::string RelayTestServer::newDatabase()
{
    const std::string name = "relay-test-" + std::to_string(++m_databases);
    const std::string failure =
        finish(relay::prepareRelayDatabase(administratorConnection(name), name, std::vector<std::string>{kComputer, kPhone}));
    if (!failure.empty())
        throw std::runtime_error(failure);
    return name;
}

std::shared_ptr<relay::CouchRelayDatabase> RelayTestServer::connect(const std::string &database,
                                                                    const std::string &user,
                                                                    const std::string &password, int feedPageSize) const
{
    return std::make_shared<relay::CouchRelayDatabase>(
        relay::CouchConnection{.server = QUrl(QString::fromStdString(m_url)),
                               .database = QString::fromStdString(database),
                               .user = QString::fromStdString(user),
                               .password = QString::fromStdString(password),
                               .certificatePin = std::nullopt,
                               .feedPageSize = feedPageSize,
                               .timeout = std::chrono::seconds(30)},
        temporaryFolder());
}

std::shared_ptr<relay::CouchRelayDatabase> RelayTestServer::administratorConnection(const std::string &database) const
{
    return relay::administratorConnection(m_url, database, m_administrator, std::nullopt, temporaryFolder());
}

} // namespace quillmere::test
