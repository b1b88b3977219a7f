#include "platform/relay/CouchAdministration.h"

#include "pairwell/companion/cloud/RelayDatabase.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"
#include "platform/relay/CouchReplies.h"

#include <QUrl>

#include <algorithm>

namespace quillmere::relay {

namespace json = pairwell::json;
using pairwell::RelayError;

const std::string_view kRelayGuard = R"JS(function (newDoc, oldDoc, userCtx) {
  var roles = userCtx.roles || [];
  if (roles.indexOf('_admin') !== -1) return;
  var id = newDoc._id || '';
  if (id.indexOf('_design/') === 0) throw({forbidden: 'Only an administrator changes design documents.'});
  if (roles.indexOf('relay-host') !== -1) return;
  var exists = oldDoc && !oldDoc._deleted;
  if (roles.indexOf('relay-phone') !== -1) {
    if (id.indexOf('request-') === 0 && !exists && !newDoc._deleted) return;
    var own = exists ? oldDoc : newDoc;
    if (id.indexOf('control-v2-') === 0 && own.relayUser === userCtx.name
        && (exists ? newDoc._deleted === true : !newDoc._deleted)) return;
  }
  throw({forbidden: 'This user may not make this change.'});
})JS";

namespace {

std::string text(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray bytes(const json::Value &value)
{
    const std::string out = json::write(value, {.escapeSlashes = false});
    return {out.data(), static_cast<qsizetype>(out.size())};
}

void expectStatus(const CouchRelayDatabase::Reply &reply, std::initializer_list<int> accepted)
{
    for (const int status : accepted)
        if (reply.status == status)
            return;
    throw RelayError(relayCodeOf(reply.status, text(reply.body), false));
}

QString userPath(const std::string &name)
{
    return "_users/" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString("org.couchdb.user:" + name)));
}

} // namespace

std::shared_ptr<CouchRelayDatabase> administratorConnection(const std::string &server, const std::string &database,
                                                            const RelayAdministrator &administrator,
                                                            std::optional<pairwell::crypto::Sha256Digest> pin,
                                                            const std::filesystem::path &temporaryFolder)
{
    return std::make_shared<CouchRelayDatabase>(
        CouchConnection{.server = QUrl(QString::fromStdString(server)),
                        .database = QString::fromStdString(database),
                        .user = QString::fromStdString(administrator.name),
                        .password = QString::fromStdString(administrator.password),
                        .certificatePin = pin,
                        .feedPageSize = 500,
                        .timeout = std::chrono::seconds(30)},
        temporaryFolder);
}

QCoro::Task<> prepareRelayDatabase(std::shared_ptr<CouchRelayDatabase> admin, std::string database,
                                   std::vector<std::string> members)
{
    const QString db = QString::fromStdString(database);
    const CouchRelayDatabase::Reply created = co_await admin->send(kPut, db);
    expectStatus(created, {201, 202, 412});
    std::vector<std::string> removed;
    co_await changeRelayMembers(admin, database, std::move(members), std::move(removed));
    const QString guardPath = db + "/_design/guard";
    const CouchRelayDatabase::Reply existing = co_await admin->send(kGet, guardPath);
    json::Value guard = {{"_id", "_design/guard"}, {"validate_doc_update", std::string(kRelayGuard)}};
    if (existing.status == 200)
        guard["_rev"] = decodeDocument(text(existing.body)).rev;
    const QByteArray guardBody = bytes(guard);
    const CouchRelayDatabase::Reply guarded = co_await admin->send(kPut, guardPath, QByteArray(), guardBody);
    expectStatus(guarded, {201, 202});
    const json::Value index = {
        {"index", {{"fields", {"rt", "workspaceID", "kind", "createdAt", "_id"}}}},
        {"name", "controls"},
        {"ddoc", "controls"},
        {"type", "json"},
    };
    const QString indexPath = db + "/_index";
    const QByteArray indexBody = bytes(index);
    const CouchRelayDatabase::Reply indexed = co_await admin->send(kPost, indexPath, QByteArray(), indexBody);
    expectStatus(indexed, {200, 201});
}

QCoro::Task<std::vector<std::string>> relayMembers(std::shared_ptr<CouchRelayDatabase> admin, std::string database)
{
    const QString path = QString::fromStdString(database) + "/_security";
    const CouchRelayDatabase::Reply reply = co_await admin->send(kGet, path);
    expectStatus(reply, {200});
    co_return decodeSecurityMembers(text(reply.body));
}

QCoro::Task<> changeRelayMembers(std::shared_ptr<CouchRelayDatabase> admin, std::string database,
                                 std::vector<std::string> add, std::vector<std::string> remove)
{
    const QString path = QString::fromStdString(database) + "/_security";
    const CouchRelayDatabase::Reply current = co_await admin->send(kGet, path);
    expectStatus(current, {200});
    std::vector<std::string> names = decodeSecurityMembers(text(current.body));
    for (std::string &name : add)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    std::erase_if(
        names, [&](const std::string &name) { return std::find(remove.begin(), remove.end(), name) != remove.end(); });
    // Members by name only: a role is shared by every relay on the server.
    const json::Value security = {
        {"admins", {{"names", json::Value::array()}, {"roles", json::Value::array()}}},
        {"members", {{"names", names}, {"roles", json::Value::array()}}},
    };
    const QByteArray body = bytes(security);
    const CouchRelayDatabase::Reply secured = co_await admin->send(kPut, path, QByteArray(), body);
    expectStatus(secured, {200, 201});
}

QCoro::Task<> dropRelayDatabase(std::shared_ptr<CouchRelayDatabase> admin, std::string database)
{
    const CouchRelayDatabase::Reply dropped = co_await admin->send(kDelete, QString::fromStdString(database));
    expectStatus(dropped, {200, 202, 404});
}

QCoro::Task<> createRelayUser(std::shared_ptr<CouchRelayDatabase> admin, std::string name, std::string password,
                              std::string_view role)
{
    // CouchDB keeps no time of its own for a user: the listing of phones shows this one.
    const json::Value user = {
        {"_id", "org.couchdb.user:" + name},
        {"name", name},
        {"password", password},
        {"roles", {std::string(role)}},
        {"type", "user"},
        {"createdAt", millisecondsOf(pairwell::CompanionDate::now())},
    };
    const QString path = userPath(name);
    const QByteArray body = bytes(user);
    const CouchRelayDatabase::Reply added = co_await admin->send(kPut, path, QByteArray(), body);
    expectStatus(added, {201, 202});
}

QCoro::Task<> deleteRelayUser(std::shared_ptr<CouchRelayDatabase> admin, std::string name)
{
    const QString path = userPath(name);
    const CouchRelayDatabase::Reply current = co_await admin->send(kGet, path);
    if (current.status == 404)
        co_return;
    expectStatus(current, {200});
    const std::string rev = decodeDocument(text(current.body)).rev;
    const QByteArray revision = "rev=" + QUrl::toPercentEncoding(QString::fromStdString(rev));
    const CouchRelayDatabase::Reply deleted = co_await admin->send(kDelete, path, revision);
    expectStatus(deleted, {200, 202, 404});
}

QCoro::Task<std::optional<RelayUser>> readRelayUser(std::shared_ptr<CouchRelayDatabase> admin, std::string name)
{
    const QString path = userPath(name);
    const CouchRelayDatabase::Reply reply = co_await admin->send(kGet, path);
    if (reply.status == 404)
        co_return std::nullopt;
    expectStatus(reply, {200});
    const CouchDocument doc = decodeDocument(text(reply.body));
    RelayUser user{.name = std::move(name), .createdAt = std::nullopt};
    if (const auto it = doc.plain.find("createdAt"); it != doc.plain.end())
        if (const auto *date = std::get_if<pairwell::CompanionDate>(&it->second))
            user.createdAt = *date;
    co_return user;
}

bool isRelayUserName(std::string_view name)
{
    return pairwell::isRelayUserName(name);
}

std::string newRelayUserName(std::string_view kind)
{
    return "quillmere-" + std::string(kind) + "-" + pairwell::lowerHex(pairwell::crypto::randomBytes(6));
}

std::string newRelayPassword()
{
    std::string password = json::base64Encode(pairwell::crypto::randomBytes(24));
    for (char &c : password)
        if (c == '/' || c == '+')
            c = c == '/' ? '_' : '-';
    return password;
}

} // namespace quillmere::relay
