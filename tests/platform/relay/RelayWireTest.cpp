#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "platform/relay/CouchRelayDatabase.h"
#include "platform/relay/CouchReplies.h"
#include "platform/relay/RelayLink.h"
#include "platform/relay/RelaySetup.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pairwell;
using namespace quillmere::relay;
using namespace quillmere::test;

namespace {

// A self-signed server certificate and its key, as a home server has them.
struct ServerIdentity
{
    QSslCertificate certificate;
    QSslKey key;

    explicit ServerIdentity(std::uint8_t seed)
    {
        const CompanionNearbyIdentity made(json::Bytes(32, seed), Uuid::generate(), CompanionNearbyRole::host,
                                           CompanionDate::now());
        const json::Bytes der = made.certificateDer();
        certificate =
            QSslCertificate(QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())), QSsl::Der);
        const std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PrivateKey(pem.get(), made.privateKey(), nullptr, nullptr, 0, nullptr, nullptr);
        char *bytes = nullptr;
        const long size = BIO_get_mem_data(pem.get(), &bytes);
        key = QSslKey(QByteArray(bytes, qsizetype(size)), QSsl::Ec);
    }

    crypto::Sha256Digest pin() const
    {
        const QByteArray der = certificate.toDer();
        return crypto::sha256({reinterpret_cast<const std::uint8_t *>(der.constData()), std::size_t(der.size())});
    }
};

// An HTTPS server on 127.0.0.1 that answers every request with one reply;
// without TLS it answers whatever arrives with that reply in plain text.
class OneReplyServer : public QTcpServer
{
public:
    OneReplyServer(const ServerIdentity &identity, QByteArray reply, bool tls = true)
        : m_identity(identity), m_reply(std::move(reply)), m_tls(tls)
    {
        listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(serverPort())); }
    int answered = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const auto received = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (received->isEmpty() || (m_tls && !received->contains("\r\n\r\n")))
                return;
            received->clear();
            ++answered;
            socket->write(m_reply);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (m_tls) {
            socket->setLocalCertificate(m_identity.certificate);
            socket->setPrivateKey(m_identity.key);
            socket->startServerEncryption();
        }
    }

private:
    const ServerIdentity &m_identity;
    QByteArray m_reply;
    bool m_tls;
};

// A plain HTTP server on 127.0.0.1 that answers with a long reply one byte
// at a time, every `pause`: never so slowly that a transfer stalls.
class TrickleServer : public QTcpServer
{
public:
    explicit TrickleServer(std::chrono::milliseconds pause) : m_pause(pause) { listen(QHostAddress::LocalHost, 0); }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n") || socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(m_pause);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    std::chrono::milliseconds m_pause;
};

// A plain HTTP server on 127.0.0.1 on a thread of its own, so that it
// writes as fast as the client's end takes it whatever the test's event loop
// does. A request for a path in `replies` gets that reply, and its
// connection closes. Any other gets `head` and then a body of spaces that
// does not end until the client closes the connection (or `kBound` bytes,
// far past any cap); `written` counts that body as the server handed it to
// the system.
class FloodServer
{
public:
    static constexpr std::int64_t kBound = 128 << 20;

    explicit FloodServer(QByteArray head, std::map<QByteArray, QByteArray> replies = {})
        : m_head(std::move(head)), m_replies(std::move(replies))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(m_listener, 8) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    bool listening() const { return m_port != 0; }
    std::int64_t written() const { return m_written; }
    // The flood has ended: the client closed its connection, or the bound was reached.
    bool ended() const { return m_ended; }

private:
    // Waits for `events` on `fd` while the server runs; false once it stops or the peer is gone.
    bool ready(int fd, short events) const
    {
        while (!m_stop) {
            pollfd p{.fd = fd, .events = events, .revents = 0};
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return (p.revents & (POLLERR | POLLNVAL)) == 0;
        }
        return false;
    }

    void serve()
    {
        while (ready(m_listener, POLLIN)) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Little kept on this side: what was written is mostly what the client was handed.
            const int small = 64 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            answer(fd);
            ::close(fd);
        }
    }

    void answer(int fd)
    {
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            char buffer[4096];
            if (!ready(fd, POLLIN))
                return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, qsizetype(n));
        }
        const QByteArray line = request.left(request.indexOf("\r\n"));
        const QByteArray target = line.split(' ').value(1);
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        if (const auto it = m_replies.find(path); it != m_replies.end()) {
            send(fd, it->second);
            return;
        }
        if (!send(fd, m_head))
            return;
        const QByteArray chunk(64 * 1024, ' ');
        while (m_written < kBound && send(fd, chunk))
            m_written += chunk.size();
        m_ended = true;
    }

    bool send(int fd, const QByteArray &bytes) const
    {
        for (qsizetype at = 0; at < bytes.size();) {
            if (!ready(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            at += std::max<qsizetype>(0, n);
        }
        return true;
    }

    QByteArray m_head;
    std::map<QByteArray, QByteArray> m_replies;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_ended = false;
    std::atomic<std::int64_t> m_written = 0;
    std::thread m_thread;
};

QByteArray httpReply(int status, const QByteArray &reason, const QByteArray &json)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason
           + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

std::shared_ptr<CouchRelayDatabase> database(const QUrl &server, std::optional<crypto::Sha256Digest> pin)
{
    return std::make_shared<CouchRelayDatabase>(CouchConnection{.server = server,
                                                                .database = "relay",
                                                                .user = "computer",
                                                                .password = "p",
                                                                .certificatePin = pin,
                                                                .feedPageSize = 500,
                                                                .timeout = std::chrono::seconds(10)},
                                                std::filesystem::temp_directory_path(),
                                                [] { return QNetworkInformation::Reachability::Online; });
}

// `count` zeros, as the items of a JSON list.
std::string zeros(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += i == 0 ? "0" : ",0";
    return out;
}

} // namespace

TEST(CouchReplies, RefuseWhatDoesNotRead)
{
    const struct
    {
        const char *why;
        std::function<void()> read;
    } refused[] = {
        {"not JSON", [] { decodeDocument("{"); }},
        {"no revision", [] { decodeDocument(R"({"_id":"a"})"); }},
        {"a sealed field that is not Base64", [] { decodeDocument(R"({"_id":"a","_rev":"1-x","f":{"k":"!"}})"); }},
        {"an attachment without a length",
         [] { decodeDocument(R"({"_id":"a","_rev":"1-x","_attachments":{"payload":{}}})"); }},
        {"a change without an id", [] { decodeChanges(R"({"results":[{}],"last_seq":1})", 9); }},
        {"a sequence that is neither text nor a number", [] { decodeChanges(R"({"results":[],"last_seq":{}})", 9); }},
        {"rows that are not a list", [] { decodeAllDocs(R"({"rows":{}})", {}, 9); }},
        {"documents that are not a list", [] { decodeFind(R"({"docs":1})", {}, 9); }},
        {"a user name that is a number", [] { decodeSession(R"({"userCtx":{"name":1,"roles":[]}})"); }},
        {"nested too deep", [] { decodeDocument(std::string(100, '[') + std::string(100, ']')); }},
        {"a fractional sequence", [] { decodeChanges(R"({"results":[],"last_seq":1.5})", 9); }},
        {"more changes than were asked for",
         [] { decodeChanges(R"({"results":[{"id":"a"},{"id":"b"}],"last_seq":1})", 1); }},
        {"more rows than keys were asked for", [] { decodeAllDocs(R"({"rows":[{"key":"a"},{"key":"b"}]})", {}, 1); }},
        {"more documents than were asked for",
         [] { decodeFind(R"({"docs":[{"_id":"a","_rev":"1"},{"_id":"b","_rev":"1"}]})", {}, 1); }},
        {"a page of more values than a reply may hold",
         [] { decodeChanges(R"({"results":[],"last_seq":1,"pad":[)" + zeros(kMaxReplyValues) + "]}", 9); }},
        {"a document of more values than one may hold",
         [] { decodeDocument(R"({"_id":"a","_rev":"1-x","pad":[)" + zeros(kMaxDocumentValues) + "]}"); }},
        {"a document longer than a reply may be",
         [] { decodeDocument(R"({"_id":"a","_rev":"1-x","pad":")" + std::string(kMaxReplyBytes, 'a') + "\"}"); }},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.why);
        try {
            r.read();
            ADD_FAILURE() << "read";
        } catch (const RelayError &e) {
            EXPECT_EQ(e.code(), RelayError::badReply);
        }
    }
    const CouchChanges changes = decodeChanges(R"({"results":[{"id":"a","deleted":true}],"last_seq":"12-g1AA"})", 9);
    EXPECT_EQ(changes.lastSequence, "12-g1AA");
    EXPECT_TRUE(changes.results.front().deleted);
    EXPECT_EQ(decodeChanges(R"({"results":[],"last_seq":42})", 9).lastSequence, "42");
    const std::vector<CouchRow> rows =
        decodeAllDocs(R"({"rows":[{"key":"a","error":"not_found"},{"key":"b","value":{"rev":"2-x","deleted":true},
                       "doc":null},{"key":"c","doc":{"_id":"c","_rev":"1-y","rt":"T","f":{"k":"AQ=="}}}]})",
                      {"k"}, 9);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].document);
    EXPECT_FALSE(rows[1].document);
    ASSERT_TRUE(rows[2].document);
    EXPECT_EQ(rows[2].document->sealed.at("k"), json::Bytes{1});
}

TEST(CouchReplies, KeepOnlyTheFieldsAskedFor)
{
    const std::vector<CouchDocument> docs = decodeFind(
        R"({"docs":[{"_id":"c","_rev":"1-y","rt":"T","f":{"k":"AQ==","other":"AQ=="},"createdAt":1700000000123.25,
                     "kind":"command","_attachments":{"payload":{"length":12,"stub":true},"big":{"length":99}}}],
            "bookmark":"x","warning":{"nested":[1,2]}})",
        {"k", "createdAt", "payload"}, 1);
    ASSERT_EQ(docs.size(), 1u);
    const CouchDocument &doc = docs.front();
    EXPECT_EQ(doc.id, "c");
    EXPECT_EQ(doc.type, "T");
    EXPECT_EQ(doc.sealed.size(), 1u);
    EXPECT_EQ(doc.sealed.at("k"), json::Bytes{1});
    EXPECT_EQ(doc.numbers.at("createdAt"), 1700000000123.25) << "as the server stored it";
    EXPECT_FALSE(doc.plain.contains("kind"));
    EXPECT_EQ(doc.attachments.size(), 1u);
    EXPECT_EQ(doc.attachments.at("payload").length, 12);
    EXPECT_TRUE(doc.body.is_null()) << "no value tree";
}

TEST(CouchReplies, MapStatusesToRelayCodes)
{
    const struct
    {
        int status;
        const char *body;
        bool onDocument;
        int code;
    } cases[] = {
        {401, "", true, 9},
        {403, R"({"error":"forbidden"})", true, 10},
        {404, R"({"error":"not_found","reason":"missing"})", true, 11},
        {404, R"({"error":"not_found","reason":"deleted"})", true, 11},
        {404, R"({"error":"not_found","reason":"Database does not exist."})", true, 26},
        {404, R"({"error":"not_found","reason":"no_db_file"})", true, 26},
        {404, R"({"error":"not_found","reason":"missing"})", false, 26},
        {409, "", true, 14},
        {413, "", true, 27},
        {429, "", true, 7},
        {502, "", true, 6},
        {503, "", true, 6},
        {504, "", true, 6},
        {500, "", true, 15},
    };
    for (const auto &c : cases)
        EXPECT_EQ(relayCodeOf(c.status, c.body, c.onDocument), c.code) << c.status << " " << c.body;
}

TEST(RelayLink, ReadsBackWhatItWritesAndRefusesTheRest)
{
    RelayLink link;
    link.server = "https://relay.example/couch";
    link.user = "quillmere-phone-1";
    link.password = "p/w";
    link.account = Uuid::generate();
    link.key = crypto::SecretBytes(crypto::Bytes(32, 7));
    link.generation = 3;
    link.certificatePin = crypto::sha256(crypto::view("certificate"));
    const std::string text = encodeRelayLink(link);
    EXPECT_EQ(parseRelayLink(text), link);

    const auto edited = [&](const char *key, json::Value value) {
        json::Value v = json::parse(text);
        if (value.is_null())
            v.erase(key);
        else
            v[key] = std::move(value);
        return v.dump();
    };
    const std::string refused[] = {
        edited("v", 2),
        edited("backend", "other"),
        edited("server", "http://relay.example"),
        edited("server", "https://"),
        edited("database", "Upper"),
        edited("key", json::base64Encode(crypto::Bytes(31, 1))),
        edited("generation", 0),
        edited("pin", "ABCD"),
        edited("account", "not a uuid"),
        edited("password", nullptr),
        std::string(RelayLink::kMaxBytes + 1, ' '),
        "[]",
    };
    for (const std::string &t : refused)
        EXPECT_THROW(parseRelayLink(t), RelayLinkError) << t;
}

TEST(RelayLink, APinIsKeptAsOneText)
{
    const crypto::Sha256Digest pin = crypto::sha256(crypto::view("certificate"));
    const std::string text = storedPinText(pin);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(storedPin(text), pin);
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    for (const std::string &refused : {upper, text.substr(2), text + "00", std::string()})
        EXPECT_EQ(storedPin(refused), std::nullopt) << refused;
}

TEST(RelayLink, SendsPlainHttpOnlyToTheLoopbackHostItNames)
{
    const struct
    {
        const char *server;
        bool accepted;
    } cases[] = {
        {"https://relay.example/couch", true},
        {"HTTPS://relay.example", true},
        {"http://127.0.0.1:5984", true},
        {"http://localhost/", true},
        {"http://[::1]:1", true},
        {"https://", false},
        {"http://relay.example", false},
        {"http://127.0.0.1.example", false},
        {"http://localhost.example/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        // The host is the part after "@": these send the credentials away.
        {"http://localhost:80@relay.example/", false},
        {"http://127.0.0.1@relay.example", false},
        {"http://[::1]:5984@relay.example/couch", false},
        // User info has no place even where it goes to loopback or over TLS.
        {"http://user@localhost/", false},
        {"https://user:password@relay.example/", false},
        {"http://localhost\\@relay.example/", false},
        {"http:localhost", false},
        {"http://127.0.0.1:99999/", false},
        {"http://local host/", false},
    };
    QTemporaryDir folder;
    InMemoryCredentialStore keyring;
    RelayAccountStore store{folder.filePath("Quillmere.ini"), keyring, false, folder.filePath("policy.ini")};
    RelaySetup setup(store, folder.path().toStdString());
    RelayLink link;
    link.user = "quillmere-phone-1";
    link.password = "p";
    link.account = Uuid::generate();
    link.key = crypto::SecretBytes(crypto::Bytes(32, 7));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(isAcceptableServer(c.server), c.accepted);
        link.server = c.server;
        if (c.accepted) {
            EXPECT_EQ(parseRelayLink(encodeRelayLink(link)).server, c.server);
            continue;
        }
        EXPECT_THROW(parseRelayLink(encodeRelayLink(link)), RelayLinkError);
        // Setting up and joining refuse it before any request leaves.
        EXPECT_TRUE(failure<RelayLinkError>(setup.setUp(c.server, "quillmere-relay", {"admin", "secret"})));
        EXPECT_TRUE(failure<RelayLinkError>(setup.join(c.server, "quillmere-relay", "u", "p")));
    }
    EXPECT_FALSE(store.settings());
}

TEST(CouchRelayDatabase, TellsOfflineFromUnreachable)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl server(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    const struct
    {
        QNetworkInformation::Reachability reachability;
        int code;
    } cases[] = {
        {QNetworkInformation::Reachability::Disconnected, RelayError::networkUnavailable},
        {QNetworkInformation::Reachability::Unknown, RelayError::networkFailure},
        {QNetworkInformation::Reachability::Online, RelayError::networkFailure},
    };
    for (const auto &c : cases) {
        const auto db = std::make_shared<CouchRelayDatabase>(CouchConnection{.server = server,
                                                                             .database = "relay",
                                                                             .user = "u",
                                                                             .password = "p",
                                                                             .certificatePin = std::nullopt,
                                                                             .feedPageSize = 500,
                                                                             .timeout = std::chrono::seconds(5)},
                                                             std::filesystem::temp_directory_path(),
                                                             [&] { return c.reachability; });
        EXPECT_EQ(relayCode(db->userRecordName()), c.code) << static_cast<int>(c.reachability);
    }
}

TEST(CouchRelayDatabase, TrustsASelfSignedServerByItsPinAlone)
{
    const ServerIdentity identity(0x21), another(0x42);
    const QByteArray session = httpReply(200, "OK", R"({"ok":true,"userCtx":{"name":"computer","roles":[]}})");
    OneReplyServer server(identity, session);
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(await(database(server.url(), identity.pin())->userRecordName()), "computer");
    EXPECT_EQ(server.answered, 1);

    OneReplyServer plain(identity, session, false);
    ASSERT_TRUE(plain.isListening());
    const struct
    {
        const char *why;
        QUrl server;
        std::optional<crypto::Sha256Digest> pin;
    } refused[] = {
        {"another certificate pinned", server.url(), another.pin()},
        {"nothing pinned", server.url(), std::nullopt},
        {"a server that does not speak TLS", plain.url(), identity.pin()},
    };
    for (const auto &r : refused)
        EXPECT_EQ(relayCode(database(r.server, r.pin)->userRecordName()), RelayError::badReply) << r.why;
    EXPECT_EQ(server.answered, 1) << "a refused server was sent a request";
}

TEST(CouchRelayDatabase, StartsTheFeedOverWhenTheServerRefusesItsSequence)
{
    const ServerIdentity identity(0x21);
    OneReplyServer server(
        identity, httpReply(400, "Bad Request",
                            R"({"error":"bad_request","reason":"Malformed sequence supplied in 'since' parameter."})"));
    ASSERT_TRUE(server.isListening());
    const std::vector<std::string> keys{"receipt"};
    EXPECT_EQ(relayCode(database(server.url(), identity.pin())->changes(std::string("12-g1AA"), keys)),
              RelayError::changeTokenExpired);
}

TEST(CouchRelayDatabase, ReadsAReplyPastTwoMegabytesOnlyFromTheFeed)
{
    const ServerIdentity identity(0x21);
    // A document and a feed page at once, longer than any reply but the feed's.
    const QByteArray body = R"({"_id":"a","_rev":"1-x","rt":"T","results":[],"last_seq":"7","pad":")"
                            + QByteArray(int(kMaxReplyBytes), 'a') + R"("})";
    OneReplyServer server(identity, httpReply(200, "OK", body));
    ASSERT_TRUE(server.isListening());
    const auto db = database(server.url(), identity.pin());
    EXPECT_EQ(relayCode(db->fetch("a", {}, 0)), RelayError::badReply);
    const std::vector<std::string> keys{"receipt"};
    const RelayChangePage page = await(db->changes(std::nullopt, keys));
    EXPECT_EQ(page.token, "7");
    EXPECT_FALSE(page.moreComing);
}

TEST(CouchRelayDatabase, EndsACallWhoseReplyTricklesPastItsDeadline)
{
    TrickleServer server(std::chrono::milliseconds(20));
    ASSERT_TRUE(server.isListening());
    const auto db = std::make_shared<CouchRelayDatabase>(CouchConnection{.server = server.url(),
                                                                         .database = "relay",
                                                                         .user = "u",
                                                                         .password = "p",
                                                                         .certificatePin = std::nullopt,
                                                                         .feedPageSize = 500,
                                                                         .timeout = std::chrono::seconds(30),
                                                                         .deadline = std::chrono::milliseconds(400)},
                                                         std::filesystem::temp_directory_path(),
                                                         [] { return QNetworkInformation::Reachability::Online; });
    EXPECT_EQ(relayCode(db->userRecordName()), RelayError::networkFailure);
}

TEST(CouchRelayDatabase, StartsTheFeedOverPastTheLongestChangeToken)
{
    const ServerIdentity identity(0x21);
    const QByteArray longToken(int(kMaxChangeTokenBytes) + 1, '7');
    OneReplyServer server(identity, httpReply(200, "OK", R"({"results":[],"last_seq":")" + longToken + R"("})"));
    ASSERT_TRUE(server.isListening());
    const auto db = database(server.url(), identity.pin());
    const std::vector<std::string> keys{"receipt"};
    EXPECT_EQ(relayCode(db->changes(std::nullopt, keys)), RelayError::changeTokenExpired) << "a sequence past it";
    EXPECT_EQ(relayCode(db->changes(longToken.toStdString(), keys)), RelayError::changeTokenExpired)
        << "a token past it is never sent";
    EXPECT_EQ(server.answered, 1);
}

TEST(CouchRelayDatabase, FollowsNoRedirectToAnotherServer)
{
    const ServerIdentity identity(0x21);
    OneReplyServer elsewhere(identity, httpReply(200, "OK", R"({"ok":true,"userCtx":{"name":"u","roles":[]}})"), false);
    ASSERT_TRUE(elsewhere.isListening());
    const QByteArray away = QStringLiteral("http://127.0.0.1:%1/_session").arg(elsewhere.serverPort()).toUtf8();
    OneReplyServer redirecting(
        identity, "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + away + "\r\nContent-Length: 0\r\n\r\n", false);
    ASSERT_TRUE(redirecting.isListening());
    const auto db = std::make_shared<CouchRelayDatabase>(
        CouchConnection{.server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(redirecting.serverPort())),
                        .database = "relay",
                        .user = "u",
                        .password = "p",
                        .certificatePin = std::nullopt},
        std::filesystem::temp_directory_path(), [] { return QNetworkInformation::Reachability::Online; });
    EXPECT_NE(relayCode(db->userRecordName()), 0);
    EXPECT_EQ(redirecting.answered, 1);
    EXPECT_EQ(elsewhere.answered, 0) << "the credentials went to another server";
}

TEST(CouchRelayDatabase, StopsReadingAReplyAtItsCapOrOnceItsCallIsGivenUp)
{
    // Measured in what the server wrote past the point where the call should
    // have closed the connection, not in time: the kernel's buffers on both
    // ends hold a few megabytes, a reply read on to its end all of
    // FloodServer::kBound. The relay stays as it is in the app, alive and
    // ready for its next call, while the server writes on.
    constexpr std::int64_t kPastTheStop = 16 << 20;
    constexpr std::int64_t kAssetLimit = 4 << 20;
    const auto relayFailure = [](const std::exception_ptr &error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const RelayError &) {
            return true;
        } catch (...) {
        }
        return false;
    };
    const auto fails = [&](QCoro::Task<std::string> call) { return relayFailure(run(std::move(call), 120000)); };
    const struct
    {
        const char *why;
        std::size_t replyLimit;
        std::chrono::milliseconds deadline;
        // The call, and the byte of the body where it should have stopped reading.
        std::function<std::int64_t(FloodServer &, CouchRelayDatabase &)> stopAt;
    } cases[] = {
        {"a session reply that never ends", kMaxReplyBytes, std::chrono::minutes(5),
         [&](FloodServer &, CouchRelayDatabase &db) {
             EXPECT_TRUE(fails(db.userRecordName()));
             return std::int64_t(kMaxReplyBytes);
         }},
        {"a download without a length", kMaxReplyBytes, std::chrono::minutes(5),
         [&](FloodServer &, CouchRelayDatabase &db) {
             const auto record = await(db.fetch("r", {"payload"}, kAssetLimit), 120000);
             const RelayAsset *asset = record ? record->get<RelayAsset>("payload") : nullptr;
             EXPECT_TRUE(asset && !asset->file) << "kept past its limit";
             return kAssetLimit;
         }},
        {"a call the round gives up", std::size_t(1) << 30, std::chrono::minutes(5),
         [&](FloodServer &server, CouchRelayDatabase &db) {
             Started calling(db.userRecordName());
             EXPECT_TRUE(waitUntil([&] { return server.written() > (1 << 20); }, 60000));
             const std::int64_t at = server.written();
             db.abortCalls();
             EXPECT_TRUE(relayFailure(calling.finish(60000)));
             return at;
         }},
        {"a call past its deadline", kMaxFeedReplyBytes, std::chrono::milliseconds(200),
         [&](FloodServer &server, CouchRelayDatabase &db) {
             EXPECT_TRUE(fails(db.userRecordName()));
             return std::min<std::int64_t>(server.written(), kMaxFeedReplyBytes);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        FloodServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n",
                           {{"/relay/r", httpReply(200, "OK", R"({"_id":"r","_rev":"1-x","rt":"T",
                                          "_attachments":{"payload":{"length":8,"stub":true}}})")}});
        ASSERT_TRUE(server.listening());
        const auto db = std::make_shared<CouchRelayDatabase>(CouchConnection{.server = server.url(),
                                                                             .database = "relay",
                                                                             .user = "u",
                                                                             .password = "p",
                                                                             .certificatePin = std::nullopt,
                                                                             .feedPageSize = 500,
                                                                             .timeout = std::chrono::seconds(30),
                                                                             .deadline = c.deadline,
                                                                             .replyLimit = c.replyLimit},
                                                             std::filesystem::temp_directory_path(),
                                                             [] { return QNetworkInformation::Reachability::Online; });
        const LogCapture log;
        const std::int64_t stop = c.stopAt(server, *db);
        ASSERT_TRUE(waitUntil([&] { return server.ended(); }, 120000)) << "the connection is still open";
        EXPECT_LT(server.written() - stop, kPastTheStop) << server.written() << " bytes written";
        // A reply closed by its abort has nothing left to read.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(u"not open")) << line.toStdString();
    }
}

TEST(CouchRelayDatabase, AReplyCutShortIsAFailedCallNotAShorterRecord)
{
    const QByteArray document = httpReply(200, "OK", R"({"_id":"r","_rev":"1-x","rt":"T",
        "_attachments":{"payload":{"length":100,"stub":true}}})");
    const QByteArray half(50, 'a'), whole(100, 'a');
    const QByteArray lengthOf100 =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100\r\n\r\n";
    const QByteArray noLength =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    const QByteArray chunked =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct
    {
        const char *why;
        QByteArray document, file;
    } cut[] = {
        {"a document that breaks off after its head",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 300\r\n\r\n"
             + document.mid(document.indexOf("\r\n\r\n") + 4),
         {}},
        {"a file shorter than its announced length", document, lengthOf100 + half},
        {"a file without a length, shorter than its record says", document, noLength + half},
        {"a file whose chunks break off", document, chunked + "64\r\n" + half},
    };
    for (const auto &c : cut) {
        SCOPED_TRACE(c.why);
        FloodServer server({}, {{"/relay/r", c.document}, {"/relay/r/payload", c.file}});
        ASSERT_TRUE(server.listening());
        const auto db = database(server.url(), std::nullopt);
        EXPECT_TRUE(failure<RelayReplyCut>(db->fetch("r", {"payload"}, 1000)));
    }

    FloodServer server({}, {{"/relay/r", document}, {"/relay/r/payload", noLength + whole}});
    ASSERT_TRUE(server.listening());
    const auto record = await(database(server.url(), std::nullopt)->fetch("r", {"payload"}, 1000));
    const RelayAsset *asset = record ? record->get<RelayAsset>("payload") : nullptr;
    ASSERT_TRUE(asset && asset->file);
    EXPECT_EQ(std::filesystem::file_size(asset->file->path()), 100u) << "a whole file without a length reads";
}
