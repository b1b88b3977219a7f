#include "platform/relay/CouchRelayDatabase.h"

#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "platform/relay/CouchReplies.h"
#include "platform/relay/RelayLink.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <charconv>
#include <set>

namespace quillmere::relay {

namespace json = pairwell::json;
using pairwell::RelayError;
using pairwell::RelayRecord;
using pairwell::RelayValue;

namespace {

const QString kSessionPath = QStringLiteral("_session");
// How much of a reply the network thread may hold that we have not taken.
constexpr qint64 kReadAhead = 256 * 1024;
// The files a download or a save's body passes through are the user's alone.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void failWith(int code)
{
    throw RelayError(code);
}

// A reply cut off at the reply limit: a bad reply to everyone but the change
// feed, which asks for less instead.
class OversizedReply : public RelayError
{
public:
    OversizedReply() : RelayError(badReply) {}
};

// Ends a call: our own handlers go, and the reply is aborted if it still
// runs. Only the handlers this file connects (all in the reply's own
// context) are cut: the reply's ties to the network thread carry the abort
// there, and without them the connection is read to its end, however long,
// after the call has given up on it. An abort from inside a handler finishes
// the reply, and so ends its call, before it reaches the network thread.
struct LaterDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        QObject::disconnect(reply, nullptr, reply, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, LaterDeleter>;

int networkCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return RelayError::badReply;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return RelayError::networkFailure;
    default:
        return RelayError::badReply;
    }
}

// Whether a reply whose head came then broke off on the way: its
// connection closed, failed or timed out before the body was whole. A reply
// that ended with any other error (one that names its HTTP status, among
// others) is read as the status says.
bool brokeOff(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

// Whether a reply whose head came then broke HTTP's or TLS's rules.
bool garbled(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::SslHandshakeFailedError;
}

bool leafMatches(const QSslCertificate &leaf, const pairwell::crypto::Sha256Digest &pin)
{
    if (leaf.isNull())
        return false;
    const QByteArray der = leaf.toDer();
    const auto digest = pairwell::crypto::sha256(
        {reinterpret_cast<const std::uint8_t *>(der.constData()), static_cast<std::size_t>(der.size())});
    return pairwell::crypto::constantTimeEqual(digest, pin);
}

// A self-signed home server is trusted by its pinned leaf certificate, and a
// pinned server must present exactly that leaf whatever else vouches for it.
void pinServer(QNetworkReply *reply, const std::optional<pairwell::crypto::Sha256Digest> &pin,
               std::shared_ptr<bool> mismatch)
{
    if (!pin)
        return;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
        QSslCertificate leaf = reply->sslConfiguration().peerCertificate();
        if (leaf.isNull() && !errors.isEmpty())
            leaf = errors.first().certificate();
        if (leafMatches(leaf, *pin))
            reply->ignoreSslErrors();
    });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, pin, mismatch] {
        if (!leafMatches(reply->sslConfiguration().peerCertificate(), *pin)) {
            *mismatch = true;
            reply->abort();
        }
    });
}

std::string stringOf(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray bytesOf(const std::string &text)
{
    return {text.data(), static_cast<qsizetype>(text.size())};
}

QByteArray numberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, static_cast<qsizetype>(result.ptr - buffer)};
}

// What the server sent of a record, kept for the save that follows a fetch.
class CouchBacking : public pairwell::RelayBacking
{
public:
    explicit CouchBacking(json::Value body) : body(std::move(body)) {}
    json::Value body;
};

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Reads a reply on a worker thread: a long one costs the GUI thread nothing.
// The value is handed over whole, not copied as a future's result would be.
template <class T, class Decode> QCoro::Task<T> decodeOffThread(QByteArray body, Decode decode)
{
    struct Outcome
    {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    QFuture<void> work = QtConcurrent::run([outcome, body = std::move(body), decode = std::move(decode)]() mutable {
        try {
            outcome->value.emplace(decode(viewOf(body)));
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        body = QByteArray();
    });
    co_await work;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->value);
}

} // namespace

CouchRelayDatabase::CouchRelayDatabase(CouchConnection connection, std::filesystem::path temporaryFolder,
                                       Reachability reachability)
    : m_connection(std::move(connection)), m_temporaryFolder(std::move(temporaryFolder)),
      m_reachability(reachability ? std::move(reachability) : Reachability(&systemReachability)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setAutoDeleteReplies(false);
}

CouchRelayDatabase::~CouchRelayDatabase() = default;

QNetworkInformation::Reachability CouchRelayDatabase::systemReachability()
{
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    const QNetworkInformation *information = loaded ? QNetworkInformation::instance() : nullptr;
    return information ? information->reachability() : QNetworkInformation::Reachability::Unknown;
}

QString CouchRelayDatabase::documentPath(std::string_view name) const
{
    return m_connection.database + "/"
           + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(name.data(), qsizetype(name.size()))));
}

QNetworkReply *CouchRelayDatabase::start(const QByteArray &method, const QString &path, const QByteArray &query,
                                         const QByteArray &body, const std::optional<std::filesystem::path> &bodyFile)
{
    QString base = m_connection.server.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith('/'))
        base.chop(1);
    QUrl url = QUrl(base + "/" + path);
    if (!query.isEmpty())
        url.setQuery(QString::fromUtf8(query));
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_connection.timeout.count()));
    // A redirect to another origin would be handed the credentials.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization",
                         "Basic " + (m_connection.user + ":" + m_connection.password).toUtf8().toBase64());
    if (!body.isEmpty() || bodyFile)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (bodyFile) {
        auto *file = new QFile(QString::fromStdString(bodyFile->string()));
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            failWith(RelayError::badReply);
        }
        request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        QNetworkReply *reply = m_network->sendCustomRequest(request, method, file);
        file->setParent(reply);
        return deadlined(reply);
    }
    return deadlined(m_network->sendCustomRequest(request, method, body));
}

QNetworkReply *CouchRelayDatabase::deadlined(QNetworkReply *reply)
{
    // The network thread reads no further ahead of us than this. Unchecked,
    // it reads on for as long as a fast server keeps writing, and so takes
    // an abort (at a cap, a deadline, the round's end) only whenever the
    // server pauses: a reply with no honest length was read to its end.
    // A request with a body starts on the event loop, after this, and takes
    // the size only once it has: it is given again then.
    reply->setReadBufferSize(kReadAhead);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
    QTimer::singleShot(m_connection.deadline, reply, [reply] { reply->abort(); });
    // A same-origin redirect cannot leave the server the credentials are
    // for; the check stands guard all the same.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!isAcceptableServer(target.toString().toStdString()))
            reply->abort();
    });
    return reply;
}

void CouchRelayDatabase::abortCalls()
{
    // The calls in flight are the network's children until they are done.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        if (reply->isRunning())
            reply->abort();
}

QCoro::Task<CouchRelayDatabase::Reply> CouchRelayDatabase::send(QByteArray method, QString path, QByteArray query,
                                                                QByteArray body,
                                                                std::optional<std::filesystem::path> bodyFile,
                                                                std::size_t limit)
{
    const auto keep = shared_from_this();
    if (!isAcceptableServer(m_connection.server.toString().toStdString()))
        failWith(RelayError::badReply);
    if (m_reachability() == QNetworkInformation::Reachability::Disconnected)
        failWith(RelayError::networkUnavailable);
    const ReplyHandle reply(start(method, path, query, body, bodyFile));
    const auto mismatch = std::make_shared<bool>(false);
    pinServer(reply.get(), m_connection.certificatePin, mismatch);
    QNetworkReply *raw = reply.get();
    // Taken as it arrives into one buffer, sized by the announced length,
    // and stopped as soon as it would pass the limit.
    struct Received
    {
        QByteArray bytes;
        bool over = false;
    };
    const auto received = std::make_shared<Received>();
    const qint64 most = static_cast<qint64>(limit > 0 ? limit : m_connection.replyLimit);
    // A reply its abort closed (at the cap, a deadline, the round's end) has
    // nothing left to take.
    const auto drain = [raw, received, most] {
        if (received->over || !raw->isOpen())
            return;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > most || received->bytes.size() + raw->bytesAvailable() > most) {
            received->over = true;
            raw->abort();
            return;
        }
        if (received->bytes.isEmpty() && announced > 0)
            received->bytes.reserve(announced);
        // Read in place: a piece read apart would be one more copy of it.
        const qint64 at = received->bytes.size(), more = raw->bytesAvailable();
        received->bytes.resize(at + more);
        received->bytes.resize(at + std::max<qint64>(0, raw->read(received->bytes.data() + at, more)));
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    co_await raw;
    if (!*mismatch)
        drain();
    if (received->over)
        throw OversizedReply();
    if (*mismatch)
        failWith(RelayError::badReply);
    // Past its deadline, or its caller's time: whatever came is not the reply.
    if (raw->error() == QNetworkReply::OperationCanceledError)
        failWith(RelayError::networkFailure);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        failWith(networkCode(raw->error()));
    // Broken off after its head (before the length it announced, among
    // others): a part is no reply, even one that reads.
    if (garbled(raw->error()))
        failWith(RelayError::badReply);
    if (brokeOff(raw->error()))
        throw pairwell::RelayReplyCut();
    co_return Reply{status.toInt(), std::move(received->bytes)};
}

QCoro::Task<CouchRelayDatabase::Download> CouchRelayDatabase::download(QString path, QByteArray query,
                                                                       std::filesystem::path file, std::int64_t limit,
                                                                       std::int64_t recorded)
{
    const auto keep = shared_from_this();
    if (m_reachability() == QNetworkInformation::Reachability::Disconnected)
        failWith(RelayError::networkUnavailable);
    const ReplyHandle reply(start(kGet, path, query, {}, std::nullopt));
    QNetworkReply *raw = reply.get();
    const auto mismatch = std::make_shared<bool>(false);
    pinServer(raw, m_connection.certificatePin, mismatch);
    // Written as it arrives, and stopped one byte past the caller's limit.
    struct Sink
    {
        QFile out;
        std::int64_t total = 0;
        bool over = false;
        bool failed = false;
    };
    const auto sink = std::make_shared<Sink>();
    sink->out.setFileName(QString::fromStdString(file.string()));
    if (!sink->out.open(QIODevice::WriteOnly, kPrivateFile))
        failWith(RelayError::badReply);
    const auto drain = [raw, sink, limit] {
        if (sink->over || !raw->isOpen())
            return;
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        sink->total += chunk.size();
        if (sink->total > limit) {
            sink->over = true;
            raw->abort();
            return;
        }
        sink->failed = sink->failed || sink->out.write(chunk) != chunk.size();
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    co_await raw;
    if (*mismatch)
        failWith(RelayError::badReply);
    if (sink->over)
        co_return Download{.status = 200, .overLimit = true};
    if (raw->error() == QNetworkReply::OperationCanceledError)
        failWith(RelayError::networkFailure);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        failWith(networkCode(raw->error()));
    drain();
    sink->out.close();
    if (sink->failed || garbled(raw->error()))
        failWith(RelayError::badReply);
    if (status.toInt() != 200)
        co_return Download{.status = status.toInt(), .overLimit = false};
    // A file cut short would not open, and would be taken for one that never
    // will: it is a failed call instead, and the record is read again later.
    // The network tells a body short of its announced length; a body sent
    // without one can only be held against the length the record gives.
    if (brokeOff(raw->error()) || sink->total < recorded)
        throw pairwell::RelayReplyCut();
    co_return Download{.status = 200, .overLimit = false};
}

QCoro::Task<pairwell::RelayAccountStatus> CouchRelayDatabase::accountStatus()
{
    co_return pairwell::RelayAccountStatus::available;
}

QCoro::Task<std::string> CouchRelayDatabase::userRecordName()
{
    const auto keep = shared_from_this();
    const Reply reply = co_await send(kGet, kSessionPath);
    if (reply.status != 200)
        failWith(relayCodeOf(reply.status, viewOf(reply.body), false));
    const CouchSession session = co_await decodeOffThread<CouchSession>(reply.body, decodeSession);
    if (!session.name || QString::fromStdString(*session.name) != m_connection.user)
        failWith(RelayError::notAuthenticated);
    co_return *session.name;
}

QCoro::Task<> CouchRelayDatabase::lookUpZone()
{
    const auto keep = shared_from_this();
    const Reply reply = co_await send(kGet, m_connection.database);
    if (reply.status != 200)
        failWith(relayCodeOf(reply.status, viewOf(reply.body), false));
}

QCoro::Task<> CouchRelayDatabase::saveZone()
{
    const auto keep = shared_from_this();
    const Reply lookup = co_await send(kGet, m_connection.database);
    if (lookup.status == 200)
        co_return;
    if (lookup.status != 404)
        failWith(relayCodeOf(lookup.status, viewOf(lookup.body), false));
    const Reply created = co_await send(kPut, m_connection.database);
    if (created.status == 401 || created.status == 403)
        failWith(RelayError::permissionFailure);
    if (created.status != 201 && created.status != 202 && created.status != 412)
        failWith(relayCodeOf(created.status, viewOf(created.body), false));
}

QCoro::Task<std::optional<RelayRecord>> CouchRelayDatabase::fetch(std::string name, std::vector<std::string> keys,
                                                                  std::int64_t assetLimit)
{
    const auto keep = shared_from_this();
    const QString path = documentPath(name);
    // An attachment gone for the revision read means the record moved: read it once more.
    for (int attempt = 0;; ++attempt) {
        const Reply reply = co_await send(kGet, path);
        if (reply.status == 404) {
            const int code = relayCodeOf(404, viewOf(reply.body), true);
            if (code == RelayError::unknownItem)
                co_return std::nullopt;
            failWith(code);
        }
        if (reply.status != 200)
            failWith(relayCodeOf(reply.status, viewOf(reply.body), true));
        CouchDocument doc = co_await decodeOffThread<CouchDocument>(reply.body, decodeDocument);
        RelayRecord record = RelayRecord::make(doc.type, name);
        record.changeTag = doc.rev;
        record.backing = std::make_shared<const CouchBacking>(std::move(doc.body));
        bool moved = false;
        for (const std::string &key : keys) {
            if (const auto it = doc.sealed.find(key); it != doc.sealed.end()) {
                record.fields.emplace(key, std::move(it->second));
            } else if (const auto a = doc.attachments.find(key); a != doc.attachments.end()) {
                if (a->second.length > assetLimit) {
                    record.fields.emplace(key, pairwell::RelayAsset{.file = nullptr, .size = a->second.length});
                    continue;
                }
                auto file = std::make_shared<const pairwell::RelayFile>(
                    m_temporaryFolder / pairwell::Uuid::generate().text(), true);
                const QString attachment =
                    path + "/" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key)));
                const QByteArray query = "rev=" + QUrl::toPercentEncoding(QString::fromStdString(doc.rev));
                const Download got = co_await download(attachment, query, file->path(), assetLimit, a->second.length);
                if (got.status == 404) {
                    moved = true;
                    break;
                }
                if (got.overLimit) {
                    record.fields.emplace(key, pairwell::RelayAsset{.file = nullptr, .size = assetLimit + 1});
                    continue;
                }
                if (got.status != 200)
                    failWith(relayCodeOf(got.status, {}, true));
                record.fields.emplace(key, pairwell::RelayAsset{.file = std::move(file), .size = a->second.length});
            } else if (const auto p = doc.plain.find(key); p != doc.plain.end()) {
                record.fields.emplace(key, p->second);
            }
        }
        if (!moved)
            co_return record;
        if (attempt > 0)
            failWith(RelayError::badReply);
    }
}

QCoro::Task<> CouchRelayDatabase::save(RelayRecord record)
{
    const auto keep = shared_from_this();
    const auto *backing = dynamic_cast<const CouchBacking *>(record.backing.get());
    json::Value body = backing ? backing->body : json::Value::object();
    body["_id"] = record.name;
    body["rt"] = record.type;
    if (record.changeTag)
        body["_rev"] = *record.changeTag;
    else
        body.erase("_rev");
    body.erase("_deleted");
    json::Value sealed = body.contains("f") && body["f"].is_object() ? body["f"] : json::Value::object();
    json::Value attachments = body.contains("_attachments") && body["_attachments"].is_object() ? body["_attachments"]
                                                                                                : json::Value::object();
    std::vector<std::pair<std::string, std::filesystem::path>> inline_;
    for (const std::string &key : record.changedKeys) {
        sealed.erase(key);
        attachments.erase(key);
        if (!key.starts_with('_') && key != "rt" && key != "f")
            body.erase(key);
        const RelayValue *value = record.find(key);
        if (!value)
            continue;
        if (const auto *bytes = std::get_if<pairwell::json::Bytes>(value))
            sealed[key] = json::base64Encode(*bytes);
        else if (const auto *text = std::get_if<std::string>(value))
            body[key] = *text;
        else if (const auto *number = std::get_if<std::int64_t>(value))
            body[key] = *number;
        else if (const auto *date = std::get_if<pairwell::CompanionDate>(value))
            body[key] = millisecondsOf(*date);
        else if (const auto *asset = std::get_if<pairwell::RelayAsset>(value)) {
            if (!asset->file)
                failWith(RelayError::badReply);
            const std::string token = "@@" + pairwell::Uuid::generate().text() + "@@";
            attachments[key] = {{"content_type", "application/octet-stream"}, {"data", token}};
            inline_.emplace_back(token, asset->file->path());
        }
    }
    body.erase("f");
    body.erase("_attachments");
    if (!sealed.empty())
        body["f"] = std::move(sealed);
    if (!attachments.empty())
        body["_attachments"] = std::move(attachments);

    // The body goes through a file, the assets Base64-encoded into it piece
    // by piece: a 32 MiB snapshot is never held whole in memory.
    const pairwell::RelayFile bodyFile(m_temporaryFolder / pairwell::Uuid::generate().text(), true);
    {
        QFile out(QString::fromStdString(bodyFile.path().string()));
        if (!out.open(QIODevice::WriteOnly, kPrivateFile))
            failWith(RelayError::badReply);
        std::string text = json::write(body, {.escapeSlashes = false});
        // Each file goes where the writer put its placeholder, taken in the
        // text's own order, whatever order the fields came in.
        std::vector<std::pair<std::size_t, const std::pair<std::string, std::filesystem::path> *>> places;
        for (const auto &piece : inline_) {
            const std::size_t at = text.find(piece.first);
            if (at == std::string::npos)
                failWith(RelayError::badReply);
            places.emplace_back(at, &piece);
        }
        std::sort(places.begin(), places.end());
        std::size_t from = 0;
        for (const auto &[at, piece] : places) {
            const auto &[token, path] = *piece;
            out.write(text.data() + from, qint64(at - from));
            QFile in(QString::fromStdString(path.string()));
            if (!in.open(QIODevice::ReadOnly))
                failWith(RelayError::badReply);
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(3 * 256 * 1024);
                out.write(bytesOf(
                    json::base64Encode(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())))));
            }
            from = at + token.size();
        }
        out.write(text.data() + from, qint64(text.size() - from));
        if (!out.flush())
            failWith(RelayError::badReply);
    }
    const Reply reply = co_await send(kPut, documentPath(record.name), QByteArray(), QByteArray(), bodyFile.path());
    if (reply.status != 201 && reply.status != 202)
        failWith(relayCodeOf(reply.status, viewOf(reply.body), true));
}

QCoro::Task<> CouchRelayDatabase::remove(std::string name)
{
    const auto keep = shared_from_this();
    const QString path = documentPath(name);
    // The revision alone, from the list of documents rather than the
    // document: one too large to read is deleted all the same.
    json::Value ids = json::Value::array();
    ids.push_back(name);
    const QByteArray keysBody = bytesOf(json::write(json::Value{{"keys", std::move(ids)}}));
    // Another writer may slip a revision in between: try again a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Reply current = co_await send(kPost, m_connection.database + "/_all_docs", QByteArray(), keysBody);
        if (current.status != 200)
            failWith(relayCodeOf(current.status, viewOf(current.body), true));
        // Made apart from the co_await: see "g++ 12 and coroutines" in docs/architecture.md.
        auto reading = decodeOffThread<std::vector<CouchRow>>(
            current.body, [](std::string_view body) { return decodeAllDocs(body, CouchKeys{}, 1); });
        const std::vector<CouchRow> rows = co_await std::move(reading);
        if (rows.empty() || rows.front().key != name || rows.front().rev.empty())
            failWith(RelayError::unknownItem);
        const QByteArray revision = "rev=" + QUrl::toPercentEncoding(QString::fromStdString(rows.front().rev));
        const Reply deleted = co_await send(kDelete, path, revision);
        if (deleted.status == 200 || deleted.status == 202)
            co_return;
        if (deleted.status != 409)
            failWith(relayCodeOf(deleted.status, viewOf(deleted.body), true));
    }
    failWith(RelayError::recordBusy);
}

QCoro::Task<pairwell::RelayChangePage> CouchRelayDatabase::changes(std::optional<std::string> token,
                                                                   std::vector<std::string> keys)
{
    const auto keep = shared_from_this();
    if (token && token->size() > kMaxChangeTokenBytes)
        failWith(RelayError::changeTokenExpired);
    const QByteArray since = token ? QUrl::toPercentEncoding(QString::fromStdString(*token)) : QByteArray("0");
    const QString changesPath = m_connection.database + "/_changes";
    // A page whose reply runs past the limit is asked for again, half as long.
    int limit = std::max(1, m_connection.feedPageSize);
    std::optional<Reply> reply;
    while (!reply) {
        const QByteArray query = "since=" + since + "&limit=" + QByteArray::number(limit) + "&style=main_only";
        try {
            reply = co_await send(kGet, changesPath, query, QByteArray(), std::nullopt, m_connection.feedReplyLimit);
        } catch (const OversizedReply &) {
            if (limit == 1)
                throw;
            limit /= 2;
        }
    }
    if (reply->status == 400)
        failWith(RelayError::changeTokenExpired);
    if (reply->status != 200)
        failWith(relayCodeOf(reply->status, viewOf(reply->body), false));
    const auto asked = static_cast<std::size_t>(limit);
    // Made apart from the co_await: see "g++ 12 and coroutines" in docs/architecture.md.
    auto reading = decodeOffThread<CouchChanges>(std::move(reply->body),
                                                 [asked](std::string_view body) { return decodeChanges(body, asked); });
    const CouchChanges changes = co_await std::move(reading);
    if (changes.lastSequence.size() > kMaxChangeTokenBytes)
        failWith(RelayError::changeTokenExpired);
    pairwell::RelayChangePage page;
    page.token = changes.lastSequence;
    page.moreComing = static_cast<int>(changes.results.size()) >= limit;
    // Only requests are read: the feed is followed for them alone.
    std::vector<std::string> wanted;
    for (const CouchChange &change : changes.results) {
        if (change.id.starts_with("_design/"))
            continue;
        if (change.deleted)
            page.deleted.push_back(change.id);
        else if (change.id.starts_with(pairwell::kRelayRequestPrefix))
            wanted.push_back(change.id);
    }
    // The documents in batches that can be read: a batch whose reply runs
    // past the limit or does not read (too many values, a field of the wrong
    // kind) is split in two, and a document that alone cannot be read is
    // given as unreadable, so that no document stops the feed for good.
    std::vector<std::vector<std::string>> batches;
    if (!wanted.empty())
        batches.push_back(std::move(wanted));
    while (!batches.empty()) {
        std::vector<std::string> batch = std::move(batches.back());
        batches.pop_back();
        std::optional<std::vector<CouchRow>> read = co_await readDocuments(batch, keys);
        if (!read) {
            if (batch.size() == 1) {
                page.modified.push_back(
                    {.name = batch.front(), .record = std::nullopt, .errorCode = RelayError::badReply});
                continue;
            }
            const auto half = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
            batches.emplace_back(half, batch.end());
            batches.emplace_back(batch.begin(), half);
            continue;
        }
        for (CouchRow &row : *read) {
            // Deleted, or gone between the two calls: a deletion either way.
            if (!row.document) {
                page.deleted.push_back(row.key);
                continue;
            }
            RelayRecord record = RelayRecord::make(row.document->type, row.key);
            record.changeTag = row.document->rev;
            for (const std::string &key : keys) {
                if (const auto it = row.document->sealed.find(key); it != row.document->sealed.end())
                    record.fields.emplace(key, std::move(it->second));
                else if (const auto a = row.document->attachments.find(key); a != row.document->attachments.end())
                    record.fields.emplace(key, pairwell::RelayAsset{.file = nullptr, .size = a->second.length});
            }
            page.modified.push_back({.name = row.key, .record = std::move(record), .errorCode = 0});
        }
    }
    co_return page;
}

QCoro::Task<std::optional<std::vector<CouchRow>>> CouchRelayDatabase::readDocuments(std::vector<std::string> ids,
                                                                                    std::vector<std::string> keys)
{
    const auto keep = shared_from_this();
    json::Value list = json::Value::array();
    for (const std::string &id : ids)
        list.push_back(id);
    const QByteArray keysBody = bytesOf(json::write(json::Value{{"keys", std::move(list)}}));
    std::optional<Reply> rows;
    try {
        rows = co_await send(kPost, m_connection.database + "/_all_docs", "include_docs=true", keysBody, std::nullopt,
                             m_connection.feedReplyLimit);
    } catch (const OversizedReply &) {
        co_return std::nullopt;
    }
    if (rows->status != 200)
        failWith(relayCodeOf(rows->status, viewOf(rows->body), false));
    auto reading = decodeOffThread<std::vector<CouchRow>>(
        std::move(rows->body),
        [keys, count = ids.size()](std::string_view body) { return decodeAllDocs(body, keys, count); });
    // Named and awaited apart: see "g++ 12 and coroutines" in docs/architecture.md.
    std::optional<std::vector<CouchRow>> read;
    try {
        read = co_await std::move(reading);
    } catch (const RelayError &e) {
        if (e.code() != RelayError::badReply)
            throw;
    }
    co_return read;
}

QCoro::Task<pairwell::RelayQueryPage> CouchRelayDatabase::query(pairwell::RelayQuery query,
                                                                std::optional<std::string> cursor)
{
    const auto keep = shared_from_this();
    json::Value selector = {{"rt", query.recordType}};
    for (const auto &[field, value] : query.equal)
        selector[field] = value;
    if (query.after)
        selector[query.after->first]["$gt"] = millisecondsOf(query.after->second);
    if (query.before)
        selector[query.before->first]["$lt"] = millisecondsOf(query.before->second);
    json::Value fields = {"_id", "_rev", "rt"};
    if (!query.keys.empty())
        fields.push_back("f");
    // A key may as well be a plain field (a control record's `relayUser`).
    for (const std::string &key : query.keys)
        fields.push_back(key);
    if (!query.sortedBy.empty()) {
        // Keyset paging on (sort field, id), decided by the server itself: a
        // next page holds only rows after the last one, however many share
        // its time. `_id` stands in the selector too, so that every server
        // picks the index that sorts by it.
        json::Value &sorted = selector[query.sortedBy];
        if (cursor) {
            const auto tab = cursor->find('\t');
            double from = 0;
            if (tab == std::string::npos
                || std::from_chars(cursor->data(), cursor->data() + tab, from).ec != std::errc())
                failWith(RelayError::badReply);
            const std::string afterID = cursor->substr(tab + 1);
            sorted["$gte"] = from;
            selector["$or"] = {
                {{query.sortedBy, {{"$gt", from}}}},
                {{query.sortedBy, from}, {"_id", {{"$gt", afterID}}}},
            };
        } else if (!sorted.is_object() || sorted.empty()) {
            sorted = {{"$gt", nullptr}};
        }
        selector["_id"] = {{"$gt", nullptr}};
    }
    json::Value request = {{"selector", selector}};
    if (!query.sortedBy.empty()) {
        json::Value sort = json::Value::array();
        for (const char *field : {"rt", "workspaceID", "kind"})
            if (field == std::string_view("rt") || selector.contains(field))
                sort.push_back({{field, "asc"}});
        sort.push_back({{query.sortedBy, "asc"}});
        sort.push_back({{"_id", "asc"}});
        request["sort"] = std::move(sort);
        fields.push_back(query.sortedBy);
    }
    request["fields"] = std::move(fields);
    CouchKeys wanted = query.keys;
    if (!query.sortedBy.empty())
        wanted.push_back(query.sortedBy);
    // A page whose reply runs past the limit or does not read is asked for
    // again, half as long: the keyset cursor goes on from wherever a page
    // ends. A record that alone cannot be read is read past by its id and
    // sort key alone, and given as unreadable.
    int limit = std::max(1, query.limit);
    std::optional<std::vector<CouchDocument>> read;
    for (;;) {
        request["limit"] = limit;
        read = co_await findDocuments(request, wanted, limit);
        if (read || limit == 1 || query.sortedBy.empty())
            break;
        limit /= 2;
    }
    if (!read && !query.sortedBy.empty()) {
        request["fields"] = json::Value{"_id", "_rev", query.sortedBy};
        const CouchKeys sortKey{query.sortedBy};
        const auto past = co_await findDocuments(request, sortKey, 1);
        if (!past || past->empty())
            failWith(RelayError::badReply);
        pairwell::RelayQueryPage page;
        page.results.push_back({.name = past->front().id, .record = std::nullopt, .errorCode = RelayError::badReply});
        page.cursor = cursorAfter(past->front(), query.sortedBy);
        co_return page;
    }
    if (!read)
        failWith(RelayError::badReply);
    std::vector<CouchDocument> docs = std::move(*read);
    pairwell::RelayQueryPage page;
    for (CouchDocument &doc : docs) {
        RelayRecord record = RelayRecord::make(doc.type, doc.id);
        record.changeTag = doc.rev;
        for (const std::string &key : query.keys) {
            if (const auto it = doc.sealed.find(key); it != doc.sealed.end())
                record.fields.emplace(key, std::move(it->second));
            else if (const auto plain = doc.plain.find(key); plain != doc.plain.end())
                record.fields.emplace(key, std::move(plain->second));
        }
        page.results.push_back({.name = doc.id, .record = std::move(record), .errorCode = 0});
    }
    if (static_cast<int>(docs.size()) == limit && !query.sortedBy.empty())
        page.cursor = cursorAfter(docs.back(), query.sortedBy);
    co_return page;
}

QCoro::Task<std::optional<std::vector<CouchDocument>>>
CouchRelayDatabase::findDocuments(json::Value request, std::vector<std::string> wanted, int limit)
{
    const auto keep = shared_from_this();
    std::optional<Reply> reply;
    try {
        reply = co_await send(kPost, m_connection.database + "/_find", QByteArray(), bytesOf(json::write(request)));
    } catch (const OversizedReply &) {
        co_return std::nullopt;
    }
    if (reply->status != 200)
        failWith(relayCodeOf(reply->status, viewOf(reply->body), false));
    const auto asked = static_cast<std::size_t>(limit);
    auto reading = decodeOffThread<std::vector<CouchDocument>>(
        std::move(reply->body), [wanted, asked](std::string_view body) { return decodeFind(body, wanted, asked); });
    std::optional<std::vector<CouchDocument>> read;
    try {
        read = co_await std::move(reading);
    } catch (const RelayError &e) {
        if (e.code() != RelayError::badReply)
            throw;
    }
    co_return read;
}

std::string CouchRelayDatabase::cursorAfter(const CouchDocument &doc, const std::string &sortedBy)
{
    // The sort key as the server stored it, not as a date read back from it.
    const auto key = doc.numbers.find(sortedBy);
    if (key == doc.numbers.end())
        failWith(RelayError::badReply);
    return stringOf(numberText(key->second)) + "\t" + doc.id;
}

} // namespace quillmere::relay
