#include "platform/relay/CouchRelayDatabase.h"
#include "platform/relay/CouchReplies.h"
#include "platform/relay/RelayLink.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

#include <QTcpServer>

using namespace pairwell;
using namespace quillmere::relay;
using namespace quillmere::test;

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
        {"a change without an id", [] { decodeChanges(R"({"results":[{}],"last_seq":1})"); }},
        {"a sequence that is neither text nor a number", [] { decodeChanges(R"({"results":[],"last_seq":{}})"); }},
        {"rows that are not a list", [] { decodeAllDocs(R"({"rows":{}})"); }},
        {"documents that are not a list", [] { decodeFind(R"({"docs":1})"); }},
        {"a user name that is a number", [] { decodeSession(R"({"userCtx":{"name":1,"roles":[]}})"); }},
        {"nested too deep", [] { decodeDocument(std::string(100, '[') + std::string(100, ']')); }},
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
    const CouchChanges changes = decodeChanges(R"({"results":[{"id":"a","deleted":true}],"last_seq":"12-g1AA"})");
    EXPECT_EQ(changes.lastSequence, "12-g1AA");
    EXPECT_TRUE(changes.results.front().deleted);
    EXPECT_EQ(decodeChanges(R"({"results":[],"last_seq":42})").lastSequence, "42");
    const std::vector<CouchRow> rows =
        decodeAllDocs(R"({"rows":[{"key":"a","error":"not_found"},{"key":"b","value":{"rev":"2-x","deleted":true},
                       "doc":null},{"key":"c","doc":{"_id":"c","_rev":"1-y","rt":"T","f":{"k":"AQ=="}}}]})");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].document);
    EXPECT_FALSE(rows[1].document);
    ASSERT_TRUE(rows[2].document);
    EXPECT_EQ(rows[2].document->sealed.at("k"), json::Bytes{1});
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
    for (const char *server : {"http://127.0.0.1:5984", "http://localhost/", "http://[::1]:1"})
        EXPECT_TRUE(isAcceptableServer(server)) << server;
    EXPECT_FALSE(isAcceptableServer("http://127.0.0.1.example"));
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
