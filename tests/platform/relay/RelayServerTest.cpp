// The relay against a real CouchDB-protocol server (label relay): the
// contract table, the change feed and two ends on one server.

#include "pairwell/companion/cloud/RelayContract.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/text/HexDigit.h"
#include "platform/relay/ConfiguredRelayDatabase.h"
#include "platform/relay/CouchRelayContractTarget.h"
#include "platform/relay/CouchAdministration.h"
#include "platform/relay/CouchReplies.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"
#include "tests/platform/relay/PouchServer.h"

#include <fstream>

using namespace pairwell;
using namespace quillmere;
using namespace quillmere::test;

namespace {

// Counts the fetches that reach the server.
class CountingDatabase : public ForwardingRelayDatabase
{
public:
    using ForwardingRelayDatabase::ForwardingRelayDatabase;
    int fetches = 0;

    QCoro::Task<std::optional<RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                  std::int64_t limit) override
    {
        ++fetches;
        return ForwardingRelayDatabase::fetch(std::move(name), std::move(keys), limit);
    }
};

RelayKey keyOf(std::uint32_t generation)
{
    return {generation, crypto::SecretBytes(crypto::randomBytes(32))};
}

void prepare(CompanionCloud &cloud)
{
    await(cloud.prepare(await(cloud.accountKey())));
}

} // namespace

TEST(RelayServer, HoldsTheContract)
{
    PouchServer &server = PouchServer::instance();
    const auto target = std::make_shared<relay::CouchRelayContractTarget>(
        server.url(), server.newDatabase(), server.administrator(),
        relay::CouchRelayContractTarget::Users{PouchServer::kComputer, PouchServer::kComputerPassword,
                                               PouchServer::kPhone, PouchServer::kPhonePassword},
        std::nullopt, server.temporaryFolder());
    const auto results = await(checkRelayContract(target, server.temporaryFolder()), 120000);
    ASSERT_EQ(results.size(), 11u);
    for (const RelayContractCheck &check : results)
        EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
}

TEST(RelayFeed, GivesOnlyRequestsAndGetsPastPagesOverTheReplyLimit)
{
    PouchServer &server = PouchServer::instance();
    const std::string database = server.newDatabase();
    // Long names and receipts: eight changes, or two documents, overrun the
    // limit; one document alone does not, except the one made to, which
    // comes as unreadable.
    const auto db = std::make_shared<relay::CouchRelayDatabase>(
        relay::CouchConnection{.server = QUrl(QString::fromStdString(server.url())),
                               .database = QString::fromStdString(database),
                               .user = PouchServer::kComputer,
                               .password = PouchServer::kComputerPassword,
                               .certificatePin = std::nullopt,
                               .feedPageSize = 8,
                               .timeout = std::chrono::seconds(30),
                               .replyLimit = relay::kMaxReplyBytes,
                               .feedReplyLimit = 16 * 1024},
        server.temporaryFolder());
    const std::string longName(2000, 'x');
    const json::Bytes receipt(4000, 'r');
    const auto store = [&](const std::string &name, const json::Bytes &field) {
        RelayRecord record = RelayRecord::make("QuillmereSync", name);
        record.set("receipt", field);
        await(db->save(std::move(record)));
    };
    std::set<std::string> requests;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "request-" + std::to_string(i) + "-" + longName;
        store(name, receipt);
        requests.insert(name);
        if (i == 2) {
            store("file-" + longName, receipt);
            store("request-alone-over-the-limit", json::Bytes(24 * 1024, 'r'));
        }
    }

    std::set<std::string> given, unreadable;
    std::optional<std::string> token;
    const std::vector<std::string> keys{"receipt"};
    for (int pages = 0; pages < 20; ++pages) {
        const RelayChangePage page = await(db->changes(token, keys));
        for (const RelayResult &result : page.modified) {
            if (!result.record) {
                EXPECT_EQ(result.errorCode, RelayError::badReply);
                unreadable.insert(result.name);
                continue;
            }
            given.insert(result.name);
            const auto *read = result.record->get<json::Bytes>("receipt");
            EXPECT_TRUE(read && *read == receipt) << result.name.substr(0, 12);
        }
        token = page.token;
        if (!page.moreComing)
            break;
    }
    EXPECT_EQ(given, requests);
    EXPECT_EQ(unreadable, std::set<std::string>{"request-alone-over-the-limit"}) << "given as unreadable, not dropped";
}

TEST(RelayQuery, GetsPastPagesOverTheReplyLimit)
{
    PouchServer &server = PouchServer::instance();
    const std::string database = server.newDatabase();
    const auto db = std::make_shared<relay::CouchRelayDatabase>(
        relay::CouchConnection{.server = QUrl(QString::fromStdString(server.url())),
                               .database = QString::fromStdString(database),
                               .user = PouchServer::kComputer,
                               .password = PouchServer::kComputerPassword,
                               .certificatePin = std::nullopt,
                               .feedPageSize = 500,
                               .timeout = std::chrono::seconds(30),
                               .replyLimit = 8 * 1024},
        server.temporaryFolder());
    // Forty records of a kilobyte, four at a time made at one instant: a
    // page of 128 runs far past the limit, one of four does not.
    const CompanionDate now = CompanionDate::now();
    std::set<std::string> stored;
    for (int i = 0; i < 40; ++i) {
        RelayRecord r = RelayRecord::make("QuillmereControlV2", "control-v2-W-command-" + Uuid::generate().text());
        r.set("workspaceID", std::string("W"));
        r.set("kind", std::string("command"));
        r.set("deviceID", std::string("D"));
        r.set("createdAt", now.addingSeconds(-60 + i / 4));
        r.set("expiresAt", now.addingSeconds(600));
        r.set("encryptedBody", json::Bytes(700, static_cast<std::uint8_t>(i)));
        stored.insert(r.name);
        await(db->save(std::move(r)));
    }
    const RelayQuery query{.recordType = "QuillmereControlV2",
                           .equal = {{"workspaceID", "W"}, {"kind", "command"}},
                           .after = std::pair{std::string("expiresAt"), now},
                           .before = std::nullopt,
                           .sortedBy = "createdAt",
                           .keys = {"encryptedBody"},
                           .limit = 128};
    std::vector<std::string> listed;
    std::optional<std::string> cursor;
    int pages = 0;
    do {
        const RelayQueryPage page = await(db->query(query, cursor));
        for (const RelayResult &r : page.results) {
            listed.push_back(r.name);
            const auto *body = r.record ? r.record->get<json::Bytes>("encryptedBody") : nullptr;
            EXPECT_TRUE(body && body->size() == 700);
        }
        cursor = page.cursor;
    } while (cursor && ++pages < 50);
    EXPECT_GT(pages, 1);
    EXPECT_EQ(listed.size(), stored.size());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), stored);
}

TEST(RelayServer, SavesEachFileOfARecordWhereverItsFieldSorts)
{
    PouchServer &server = PouchServer::instance();
    const auto db = server.connect(server.newDatabase(), PouchServer::kComputer, PouchServer::kComputerPassword);
    const std::filesystem::path folder = server.temporaryFolder();
    // Given in the reverse of the order the document's keys are written in.
    const std::pair<std::string, std::string> files[] = {
        {"zulu", std::string(300 * 1024, 'z')}, {"mike", "m"}, {"alpha", std::string(70 * 1024, 'a')}};
    RelayRecord record = RelayRecord::make("QuillmereSync", "request-" + Uuid::generate().text());
    std::vector<std::unique_ptr<RelayFile>> kept;
    std::vector<std::string> keys;
    for (const auto &[key, bytes] : files) {
        kept.push_back(std::make_unique<RelayFile>(folder / Uuid::generate().text(), true));
        writePrivateFile(kept.back()->path(), bytes);
        record.set(key, RelayAsset::borrowing(kept.back()->path()));
        keys.push_back(key);
    }
    record.set("workspaceID", json::Bytes{1, 2, 3});
    const std::string name = record.name;
    await(db->save(std::move(record)));

    const auto read = await(db->fetch(name, keys, 1 << 20));
    ASSERT_TRUE(read);
    for (const auto &[key, bytes] : files) {
        SCOPED_TRACE(key);
        const auto *asset = read->get<RelayAsset>(key);
        ASSERT_TRUE(asset && asset->file);
        std::ifstream in(asset->file->path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
}

class TwoEnds : public ::testing::Test
{
protected:
    std::shared_ptr<SealedRelayDatabase> relay(const std::string &user, const std::string &password,
                                               SealedRelayDatabase::Role role, std::vector<RelayKey> keys)
    {
        return std::make_shared<SealedRelayDatabase>(server.connect(database, user, password), RelaySeal(account, keys),
                                                     role, server.temporaryFolder());
    }

    PouchServer &server = PouchServer::instance();
    std::string database = server.newDatabase();
    Uuid account = Uuid::generate();
    Uuid workspace = Uuid::generate();
    RelayKey key = keyOf(1);
};

TEST_F(TwoEnds, ExchangeTheSnapshotRequestsFilesAndControls)
{
    CompanionCloud computer(
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {key}));
    computer.setRecipients([](const Uuid &) { return std::optional<std::string>(PouchServer::kPhone); });
    const auto phoneDatabase = std::make_shared<CountingDatabase>(
        relay(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone, {key}));
    CompanionCloud phone(phoneDatabase);
    prepare(computer);
    prepare(phone);
    EXPECT_EQ(computer.boundAccount(), phone.boundAccount());

    PhoneSnapshot snapshot;
    snapshot.workspaceID = workspace;
    snapshot.revision = 3;
    snapshot.noteEditing = true;
    await(computer.publish(snapshot));
    const auto read = await(phone.snapshot(std::nullopt));
    ASSERT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Updated>(read.value));
    EXPECT_EQ(std::get<CompanionSnapshotUpdate::Updated>(read.value).snapshot, snapshot);
    const int fetches = phoneDatabase->fetches;
    EXPECT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Unchanged>(await(phone.snapshot(snapshot)).value));
    EXPECT_EQ(phoneDatabase->fetches, fetches + 1);

    const PhoneRequest request =
        PhoneRequest::make(workspace, PhoneRequest::CreateProject{.name = "From the phone"}, Timestamp{5});
    EXPECT_FALSE(await(phone.submit(request)));
    EXPECT_EQ(await(computer.pendingRequests(workspace)).requests, std::vector{request});
    const PhoneReceipt receipt{.requestID = request.id,
                               .outcome = PhoneReceipt::Outcome::applied,
                               .revision = 4,
                               .message = std::nullopt,
                               .createdTaskID = std::nullopt,
                               .history = std::nullopt,
                               .activity = std::nullopt,
                               .changes = std::nullopt};
    await(computer.acknowledge(receipt));
    EXPECT_EQ(await(phone.submit(request)), receipt);
    EXPECT_TRUE(await(computer.pendingRequests(workspace)).requests.empty());

    json::Bytes bytes(TaskFilePayload::maxBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const TaskFile file{.id = Uuid::generate().text(),
                        .taskId = "T",
                        .name = "big.bin",
                        .contentType = "application/octet-stream",
                        .byteCount = static_cast<std::int64_t>(bytes.size()),
                        .sha256 = lowerHex(crypto::sha256(bytes)),
                        .createdAt = ""};
    await(computer.putFile(file, bytes, workspace), 120000);
    EXPECT_EQ(await(phone.getFile(file, workspace), 120000), bytes);

    const CompanionDate now = CompanionDate::now();
    const Uuid device = Uuid::generate();
    const auto control = [&](CompanionControlKind kind) {
        return CompanionControlRecord{.id = Uuid::generate(),
                                      .workspaceID = workspace,
                                      .deviceID = device,
                                      .kind = kind,
                                      .createdAt = now,
                                      .expiresAt = now.addingSeconds(600),
                                      .body = {1, 2, 3}};
    };
    const CompanionControlRecord command = control(CompanionControlKind::command);
    const CompanionControlRecord answer = control(CompanionControlKind::receipt);
    await(phone.sendControl(command));
    await(computer.sendControl(answer));
    EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::command, device)), std::vector{command});
    EXPECT_EQ(await(phone.listControls(workspace, CompanionControlKind::receipt, std::nullopt)), std::vector{answer});
    await(computer.retireControl(command));
    await(phone.retireControl(answer));
    EXPECT_TRUE(await(phone.listControls(workspace, CompanionControlKind::command, device)).empty());
    EXPECT_TRUE(await(computer.listControls(workspace, CompanionControlKind::receipt, device)).empty());
}

TEST_F(TwoEnds, MadeUpAndCraftedRequestsCostNothingAndAnAnsweredOneIsRetired)
{
    const auto computerDatabase = std::make_shared<CountingDatabase>(
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {key}));
    CompanionCloud computer(computerDatabase);
    const auto phoneDatabase =
        relay(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone, {key});
    CompanionCloud phone(phoneDatabase);
    prepare(computer);
    prepare(phone);

    // A request record without a sealed field, as the server's operator or
    // any phone user can write one; and one sent with a receipt of its own
    // that does not read.
    const auto rawPhone = server.connect(database, PouchServer::kPhone, PouchServer::kPhonePassword);
    await(rawPhone->save(RelayRecord::make("QuillmereSync", "request-" + Uuid::generate().text())));
    const PhoneRequest crafted =
        PhoneRequest::make(workspace, PhoneRequest::CreateProject{.name = "Crafted"}, Timestamp{5});
    RelayRecord planted = RelayRecord::make("QuillmereSync", "request-" + crafted.id.text());
    planted.set("workspaceID", workspace.text());
    planted.set("receipt", json::Bytes{'{', '}'});
    await(phoneDatabase->save(std::move(planted)));

    const CompanionPendingRequests pending = await(computer.pendingRequests(workspace));
    EXPECT_TRUE(pending.requests.empty());
    EXPECT_EQ(pending.unreadable, std::vector{crafted.id});
    EXPECT_EQ(computer.pendingNames(), std::set<std::string>{"request-" + crafted.id.text()});
    const int fetches = computerDatabase->fetches;
    await(computer.pendingRequests(workspace));
    EXPECT_EQ(computerDatabase->fetches, fetches + 1) << "only the crafted request is read again";

    const PhoneReceipt refused{.requestID = crafted.id,
                               .outcome = PhoneReceipt::Outcome::rejected,
                               .revision = std::nullopt,
                               .message = "Update Quillmere on both devices to sync your tasks.",
                               .createdTaskID = std::nullopt,
                               .history = std::nullopt,
                               .activity = std::nullopt,
                               .changes = std::nullopt};
    await(computer.acknowledge(refused));
    EXPECT_EQ(await(phone.submit(crafted)), refused);
    EXPECT_TRUE(await(computer.pendingRequests(workspace)).unreadable.empty());

    // Retired, its record is gone: the same request sent again is new.
    await(computer.retire(crafted.id));
    EXPECT_FALSE(await(phone.submit(crafted)));
    EXPECT_EQ(await(computer.pendingRequests(workspace)).requests, std::vector{crafted});
}

TEST_F(TwoEnds, ARecordTooLargeToReadCostsOnlyItselfAndRepairRemovesIt)
{
    const auto computerRelay =
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {key});
    CompanionCloud computer(computerRelay);
    CompanionCloud phone(
        relay(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone, {key}));
    prepare(computer);
    prepare(phone);
    const Uuid device = Uuid::generate();
    const CompanionDate now = CompanionDate::now();
    const PhoneRequest good = PhoneRequest::make(workspace, PhoneRequest::CreateProject{.name = "Good"}, Timestamp{5});
    await(phone.submit(good));
    const CompanionControlRecord command{.id = Uuid::generate(),
                                         .workspaceID = workspace,
                                         .deviceID = device,
                                         .kind = CompanionControlKind::command,
                                         .createdAt = now,
                                         .expiresAt = now.addingSeconds(600),
                                         .body = {1, 2, 3}};
    await(phone.sendControl(command));

    // Written as they stand by a phone user: each holds more values than any
    // reply may (some 200 KB of them), the control record in its sealed part.
    const auto rawPhone = server.connect(database, PouchServer::kPhone, PouchServer::kPhonePassword);
    const auto put = [&](const std::string &name, const std::string &body) {
        const auto reply = await(rawPhone->send("PUT", QString::fromStdString(database + "/" + name), {},
                                                QByteArray(body.data(), qsizetype(body.size()))));
        ASSERT_EQ(reply.status, 201) << reply.body.left(200).toStdString();
    };
    std::string values;
    for (int i = 0; i < 100'001; ++i)
        values += i == 0 ? "0" : ",0";
    const std::string request = "request-" + Uuid::generate().text();
    put(request, R"({"rt":"QuillmereSync","pad":[)" + values + "]}");
    std::string sealedPart;
    for (int i = 0; i < 100'001; ++i)
        sealedPart += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":\"\"";
    const std::string control =
        "control-v2-" + workspace.text() + "-command-" + Uuid::generate().text();
    const auto ms = [](CompanionDate d) { return std::to_string(std::int64_t(relay::millisecondsOf(d))); };
    put(control, R"({"rt":"QuillmereControlV2","workspaceID":")" + workspace.text() + R"(","kind":"command","deviceID":")"
                     + device.text() + R"(","createdAt":)" + ms(now.addingSeconds(-10)) + R"(,"expiresAt":)"
                     + ms(now.addingSeconds(600)) + R"(,"relayUser":")" + PouchServer::kPhone + R"(","f":{)"
                     + sealedPart + "}}");

    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const CompanionPendingRequests pending = await(computer.pendingRequests(workspace));
        EXPECT_EQ(pending.requests, std::vector{good});
        ASSERT_EQ(pending.unreadable.size(), 1u);
        EXPECT_EQ("request-" + pending.unreadable.front().text(), request);
        EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::command, device)), std::vector{command});
    }
    EXPECT_EQ(computerRelay->unreadableRecords(), (std::set<std::string>{request, control}));
    EXPECT_EQ(await(computerRelay->repair()), 2);
    EXPECT_FALSE(await(rawPhone->fetch(request, {}, 0)));
}

TEST_F(TwoEnds, ReadOnAfterAKeyRotation)
{
    const auto computerRelay =
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {key});
    CompanionCloud computer(computerRelay);
    CompanionCloud phone(
        relay(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone, {key}));
    prepare(computer);
    prepare(phone);
    PhoneSnapshot snapshot;
    snapshot.workspaceID = workspace;
    snapshot.revision = 1;
    await(computer.publish(snapshot));
    const PhoneRequest request =
        PhoneRequest::make(workspace, PhoneRequest::CreateProject{.name = "Before"}, Timestamp{5});
    await(phone.submit(request));
    const CompanionDate now = CompanionDate::now();
    const CompanionControlRecord command{.id = Uuid::generate(),
                                         .workspaceID = workspace,
                                         .deviceID = Uuid::generate(),
                                         .kind = CompanionControlKind::command,
                                         .createdAt = now,
                                         .expiresAt = now.addingSeconds(600),
                                         .body = {1, 2, 3}};
    await(phone.sendControl(command));

    // The computer seals with generation 2 and still opens generation 1, but
    // carries out nothing sealed with it: whoever kept the old link is cut off.
    const RelayKey next = keyOf(2);
    const auto rotated =
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {next, key});
    await(rotated->resealComputerRecords());
    CompanionCloud computerAfter(rotated);
    prepare(computerAfter);
    const auto pending = await(computerAfter.pendingRequests(workspace));
    EXPECT_TRUE(pending.requests.empty()) << "a request sealed with the old key is not carried out";
    EXPECT_EQ(pending.outdated, std::vector{request.id});
    EXPECT_TRUE(await(computerAfter.listControls(workspace, CompanionControlKind::command, command.deviceID)).empty())
        << "a command in flight is read and not acted on";
    EXPECT_TRUE(rotated->unreadableRecords().empty()) << "neither is taken for a damaged record";
    await(computerAfter.retireControl(command));

    PhoneReceipt refused;
    refused.requestID = request.id;
    refused.outcome = PhoneReceipt::Outcome::rejected;
    refused.message = "This phone needs the new relay link.";
    await(computerAfter.acknowledge(refused));
    EXPECT_TRUE(await(computerAfter.pendingRequests(workspace)).outdated.empty()) << "answered once";

    CompanionCloud phoneWithNewLink(
        relay(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone, {next}));
    prepare(phoneWithNewLink);
    const auto read = await(phoneWithNewLink.snapshot(std::nullopt));
    ASSERT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Updated>(read.value));
    EXPECT_EQ(std::get<CompanionSnapshotUpdate::Updated>(read.value).snapshot, snapshot);
    EXPECT_EQ(await(phoneWithNewLink.submit(request)), refused) << "the new link reads why";
    EXPECT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Missing>(await(phone.snapshot(std::nullopt)).value))
        << "the old link no longer reads the snapshot";
}

TEST_F(TwoEnds, APhoneDeletesOnlyTheControlRecordsThatNameIt)
{
    // A second phone of the same relay, as a leaked link's holder would be.
    std::string other = "quillmere-phone-" + Uuid::generate().text().substr(0, 8);
    for (char &c : other)
        c = static_cast<char>(std::tolower(c));
    const auto admin = server.administratorConnection("_users");
    await(relay::createRelayUser(admin, other, "other-password", relay::kPhoneRole));
    await(relay::changeRelayMembers(admin, database, std::vector<std::string>{other}, {}));

    CompanionCloud computer(
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {key}));
    CompanionCloud phone(
        relay(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone, {key}));
    CompanionCloud intruder(relay(other, "other-password", SealedRelayDatabase::Role::phone, {key}));
    const Uuid device = Uuid::generate();
    computer.setRecipients([device](const Uuid &to) {
        return to == device ? std::optional<std::string>(PouchServer::kPhone) : std::nullopt;
    });
    prepare(computer);
    prepare(phone);
    prepare(intruder);
    const CompanionDate now = CompanionDate::now();
    const auto control = [&](CompanionControlKind kind) {
        return CompanionControlRecord{.id = Uuid::generate(),
                                      .workspaceID = workspace,
                                      .deviceID = device,
                                      .kind = kind,
                                      .createdAt = now,
                                      .expiresAt = now.addingSeconds(300),
                                      .body = {1, 2, 3}};
    };
    const CompanionControlRecord enrollment = control(CompanionControlKind::enrollment);
    const CompanionControlRecord grant = control(CompanionControlKind::grant);
    const CompanionControlRecord sweepOnly = control(CompanionControlKind::revocation);
    await(phone.sendControl(enrollment));
    await(computer.sendControl(grant));
    CompanionCloud unnamed(
        relay(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer, {key}));
    unnamed.setRecipients([](const Uuid &) { return std::nullopt; });
    prepare(unnamed);
    await(unnamed.sendControl(sweepOnly));

    const auto listed = await(computer.listControls(workspace, CompanionControlKind::enrollment, std::nullopt));
    ASSERT_EQ(listed, std::vector{enrollment});
    EXPECT_EQ(computer.writerOf(enrollment), PouchServer::kPhone) << "the phone named itself";
    for (const CompanionControlRecord &record : {enrollment, grant, sweepOnly})
        EXPECT_EQ(relayCode(intruder.retireControl(record)), RelayError::permissionFailure)
            << json::textOf(record.kind);
    EXPECT_EQ(relayCode(phone.retireControl(sweepOnly)), RelayError::permissionFailure)
        << "a record naming nobody is the computer's to sweep";
    await(phone.retireControl(grant));
    await(phone.retireControl(enrollment));
    await(computer.retireControl(sweepOnly));
    EXPECT_TRUE(await(computer.listControls(workspace, CompanionControlKind::enrollment, std::nullopt)).empty());
}
