#include "tests/platform/relay/PouchServer.h"

#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace quillmere::test {

namespace {

int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

// One request without credentials, for start-up and the first administrator.
int request(const QByteArray &method, const QString &url, const QByteArray &body = {})
{
    QNetworkAccessManager network;
    QNetworkRequest r{QUrl(url)};
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    r.setTransferTimeout(5000);
    QNetworkReply *reply = network.sendCustomRequest(r, method, body);
    waitUntil([&] { return reply->isFinished(); }, 6000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

PouchServer &PouchServer::instance()
{
    static PouchServer *server = [] {
        auto *created = new PouchServer;
        ::testing::AddGlobalTestEnvironment(created);
        return created;
    }();
    return *server;
}

void PouchServer::SetUp()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString script = QStringLiteral(QUILLMERE_RELAY_SERVER_DIR "/node_modules/pouchdb-server/bin/pouchdb-server");
    ASSERT_FALSE(node.isEmpty()) << "node is missing: the relay tests need Node.js (scripts/install-deps.sh)";
    ASSERT_TRUE(QFile::exists(script)) << "PouchDB Server is missing: npm ci --omit=optional --prefix tests/relay-server";
    const QString config = m_folder.filePath(QStringLiteral("config.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    const int port = freePort();
    ASSERT_NE(port, 0);
    m_url = "http://127.0.0.1:" + std::to_string(port);
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setWorkingDirectory(m_folder.path());
    m_process->start(node, {script, QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QString::number(port), QStringLiteral("--in-memory"), QStringLiteral("--dir"),
                            m_folder.path(), QStringLiteral("--config"), config, QStringLiteral("--no-stdout-logs")});
    ASSERT_TRUE(m_process->waitForStarted(10000));
    const QString base = QString::fromStdString(m_url);
    ASSERT_TRUE(waitUntil([&] { return request("GET", base + "/") == 200; }, 30000)) << "PouchDB Server did not answer";
    ASSERT_EQ(request("PUT", base + "/_config/admins/" + QString::fromStdString(m_administrator.name),
                      QByteArray("\"") + m_administrator.password.c_str() + "\""),
              200);
    const auto admin = administratorConnection("_users");
    await(relay::createRelayUser(admin, kComputer, kComputerPassword, relay::kComputerRole));
    await(relay::createRelayUser(admin, kPhone, kPhonePassword, relay::kPhoneRole));
}

void PouchServer::TearDown()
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

std::string PouchServer::newDatabase()
{
    const std::string name = "relay-test-" + std::to_string(++m_databases);
    await(relay::prepareRelayDatabase(administratorConnection(name), name));
    return name;
}

std::shared_ptr<relay::CouchRelayDatabase> PouchServer::connect(const std::string &database, const std::string &user,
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

std::shared_ptr<relay::CouchRelayDatabase> PouchServer::administratorConnection(const std::string &database) const
{
    return relay::administratorConnection(m_url, database, m_administrator, std::nullopt, temporaryFolder());
}

} // namespace quillmere::test

// Registered before the tests run; started only when a test program runs them.
[[maybe_unused]] const bool kRegistered = (quillmere::test::PouchServer::instance(), true);
