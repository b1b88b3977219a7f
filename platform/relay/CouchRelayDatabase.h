#pragma once

#include "pairwell/companion/cloud/RelayDatabase.h"
#include "pairwell/crypto/Crypto.h"
#include "platform/relay/CouchReplies.h"

#include <QByteArray>
#include <QNetworkInformation>
#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillmere::relay {

// Where and as whom a device reaches the relay server.
struct CouchConnection
{
    QUrl server;
    QString database;
    QString user;
    QString password;
    std::optional<pairwell::crypto::Sha256Digest> certificatePin;
    int feedPageSize = 500;
    // A call ends when no byte arrives for `timeout`, and whatever arrives
    // once it has run for `deadline`: a server that trickles its reply
    // holds nothing for longer.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
    // The longest reply read, of the change feed and of every other call; a
    // longer one is cut off.
    std::size_t replyLimit = kMaxReplyBytes;
    std::size_t feedReplyLimit = kMaxFeedReplyBytes;
};

// The HTTP methods `CouchRelayDatabase::send` takes, as named values, not
// literals inside co_await: see "g++ 12 and coroutines" in docs/architecture.md.
inline const QByteArray kGet = "GET", kPut = "PUT", kPost = "POST", kDelete = "DELETE";

// The relay store on a CouchDB server (Apache CouchDB 3 in use, PouchDB
// Server in tests) over its HTTP protocol: one document per record, sealed
// fields under `f`, the control records' query fields at the top level,
// assets as attachments sent inline and streamed through temporary files,
// `_rev` as the change tag. Only what both servers share is used: no
// replication, no multipart, whole attachment stubs, a revision on every
// delete, keyset paging, opaque sequences.
//
// Made with std::make_shared: a request in flight keeps the object alive.
class CouchRelayDatabase : public pairwell::RelayDatabase, public std::enable_shared_from_this<CouchRelayDatabase>
{
public:
    using Reachability = std::function<QNetworkInformation::Reachability()>;

    CouchRelayDatabase(CouchConnection connection, std::filesystem::path temporaryFolder,
                       Reachability reachability = {});
    ~CouchRelayDatabase() override;

    bool hasCapability() const override { return true; }
    std::optional<std::string> writerName() const override { return m_connection.user.toStdString(); }
    // The configured account decides; the server has no account status.
    QCoro::Task<pairwell::RelayAccountStatus> accountStatus() override;
    // The user the server knows these credentials as.
    QCoro::Task<std::string> userRecordName() override;
    QCoro::Task<> lookUpZone() override;
    // Creates the database when it is missing, which only an administrator
    // may do: the computer's and phones' users get permissionFailure.
    QCoro::Task<> saveZone() override;
    QCoro::Task<std::optional<pairwell::RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                            std::int64_t assetLimit) override;
    QCoro::Task<> save(pairwell::RelayRecord record) override;
    QCoro::Task<> remove(std::string name) override;
    QCoro::Task<pairwell::RelayChangePage> changes(std::optional<std::string> token,
                                                   std::vector<std::string> keys) override;
    QCoro::Task<pairwell::RelayQueryPage> query(pairwell::RelayQuery query, std::optional<std::string> cursor) override;
    void abortCalls() override;

    // The system's own reachability: an unloaded backend counts as online.
    static QNetworkInformation::Reachability systemReachability();

    struct Reply
    {
        int status = 0;
        QByteArray body;
    };
    // One request to a path under the server; the body is JSON or, streamed,
    // a file. Network failures throw their relay code; any HTTP status returns.
    // A reply that breaks off after its head throws RelayReplyCut. A reply
    // longer than `limit` bytes (the connection's replyLimit when 0) is cut
    // off, its connection closed, and fails as a bad reply.
    QCoro::Task<Reply> send(QByteArray method, QString path, QByteArray query = {}, QByteArray body = {},
                            std::optional<std::filesystem::path> bodyFile = std::nullopt, std::size_t limit = 0);

private:
    struct Download
    {
        int status = 0;
        bool overLimit = false;
    };
    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &query, const QByteArray &body,
                         const std::optional<std::filesystem::path> &bodyFile);
    // Streams an attachment into `file`, stopping one byte past `limit`; a
    // body that breaks off, or ends short of its announced length or of the
    // `recorded` length of the attachment, throws RelayReplyCut.
    QCoro::Task<Download> download(QString path, QByteArray query, std::filesystem::path file, std::int64_t limit,
                                   std::int64_t recorded);
    QString documentPath(std::string_view name) const;
    // Ends the reply at the connection's deadline, and at a redirect to a
    // server the relay may not send to.
    QNetworkReply *deadlined(QNetworkReply *reply);
    // The documents of one feed batch; none when the reply runs past the
    // feed's limit or does not read.
    QCoro::Task<std::optional<std::vector<CouchRow>>> readDocuments(std::vector<std::string> ids,
                                                                    std::vector<std::string> keys);
    // One `_find` page; none when the reply runs past the limit or does not read.
    QCoro::Task<std::optional<std::vector<CouchDocument>>> findDocuments(pairwell::json::Value request,
                                                                        std::vector<std::string> wanted, int limit);
    static std::string cursorAfter(const CouchDocument &doc, const std::string &sortedBy);

    CouchConnection m_connection;
    std::filesystem::path m_temporaryFolder;
    Reachability m_reachability;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quillmere::relay
