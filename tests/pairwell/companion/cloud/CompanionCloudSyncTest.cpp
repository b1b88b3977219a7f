#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/text/HexDigit.h"
#include "tests/pairwell/companion/cloud/CloudFixture.h"

#include <QFile>

#include <sys/stat.h>

using namespace pairwell;
using namespace quillmere::test;

using CloudSnapshot = CloudFixture;
using CloudRequests = CloudFixture;
using CloudFiles = CloudFixture;

namespace {

bool isUpdated(const CompanionSnapshotUpdate &u)
{
    return std::holds_alternative<CompanionSnapshotUpdate::Updated>(u.value);
}

// An asset of these bytes, for planting a stored payload.
RelayAsset assetOf(const std::filesystem::path &folder, const std::string &bytes)
{
    const auto path = folder / Uuid::generate().text();
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    return {.file = std::make_shared<const RelayFile>(path, true), .size = static_cast<std::int64_t>(bytes.size())};
}

} // namespace

TEST_F(CloudSnapshot, WritesOnceThenSettlesOnOneSmallFetch)
{
    prepare();
    const PhoneSnapshot s = snapshot(workspace, 4);
    await(cloud.publish(s));
    EXPECT_EQ(database->calls(Call::save), 1);
    EXPECT_EQ(database->calls(Call::fetch), 1);

    await(cloud.publish(s)); // the tag moved with the write: the payload is read once
    EXPECT_EQ(database->calls(Call::save), 1);
    EXPECT_EQ(database->calls(Call::fetch), 3);
    EXPECT_TRUE(cloud.writeInspection());

    await(cloud.publish(s));
    EXPECT_EQ(database->calls(Call::save), 1);
    EXPECT_EQ(database->calls(Call::fetch), 4);

    const auto read = await(cloud.snapshot(std::nullopt));
    ASSERT_TRUE(isUpdated(read));
    EXPECT_EQ(std::get<CompanionSnapshotUpdate::Updated>(read.value).snapshot, s);
    const int fetches = database->calls(Call::fetch);
    EXPECT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Unchanged>(await(cloud.snapshot(s)).value));
    EXPECT_EQ(database->calls(Call::fetch), fetches + 1);
}

TEST_F(CloudSnapshot, DecidesAnEqualRevisionByWhatThePhoneShows)
{
    const struct
    {
        const char *why;
        std::int64_t storedPayloadRevision;
        bool publishedWithoutProjection;
        bool storedPaired;
        bool storedHasNewerProjection;
        // What the workspace's revision does not count: a renamed project
        // (as a task's edit), or only the time the snapshot was made.
        const char *nextProjectName;
        double nextUpdatedAt;
        bool writes;
    } cases[] = {
        {"the same snapshot", 7, false, false, false, "Home", 0, false},
        {"the payload lags the record's revision", 6, false, false, false, "Home", 0, true},
        {"the payload is ahead of the record's revision", 8, false, false, false, "Home", 0, false},
        {"only the refresh state changed", 7, false, true, false, "Home", 0, true},
        {"the stored projection is newer", 7, false, true, true, "Home", 0, false},
        {"no projection version: never rewritten", 7, true, true, false, "Home", 0, false},
        {"only the content changed", 7, false, false, false, "Office", 0, true},
        {"only the time it was made changed", 7, false, false, false, "Home", 60, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        auto fake = std::make_shared<FakeRelayDatabase>();
        CompanionCloud relay(fake);
        relay.setTemporaryFolder(uploads());
        fake->setTemporaryFolder(downloads());
        prepare(relay);
        PhoneSnapshot stored = snapshot(workspace, c.storedPayloadRevision, c.storedPaired);
        if (c.storedHasNewerProjection)
            stored.runSummaries = true;
        stored.projects = {PhoneProject{.id = "p1", .name = "Home", .createdAt = std::nullopt}};
        await(relay.publish(stored));
        fake->setStoredField("workspace", "revision", std::int64_t{7});
        PhoneSnapshot next = snapshot(workspace, 7);
        next.projects = {PhoneProject{.id = "p1", .name = c.nextProjectName, .createdAt = std::nullopt}};
        next.updatedAt = Timestamp{c.nextUpdatedAt};
        if (c.publishedWithoutProjection)
            next.noteEditing.reset();
        const int saves = fake->calls(Call::save);
        await(relay.publish(next));
        EXPECT_EQ(fake->calls(Call::save), saves + (c.writes ? 1 : 0));
    }
}

TEST_F(CloudSnapshot, RefusesAnotherWorkspaceAndAnUnknownVersion)
{
    prepare();
    await(cloud.publish(snapshot(workspace, 3)));
    EXPECT_EQ(cloudError(cloud.publish(snapshot(Uuid::generate(), 9))),
              CompanionCloudError::Code::workspaceOwnedElsewhere);
    await(cloud.publish(snapshot(workspace, 2)));
    EXPECT_EQ(database->calls(Call::save), 1) << "an older revision is not written";

    ASSERT_TRUE(isUpdated(await(cloud.snapshot(std::nullopt))));
    const auto inspection = cloud.readInspection();
    PhoneSnapshot future = snapshot(workspace, 4);
    future.version = 2;
    await(cloud.publish(future));
    EXPECT_EQ(failure<CompanionSyncError>(cloud.snapshot(std::nullopt)),
              CompanionSyncError(CompanionSyncError::Code::unsupportedVersion));
    EXPECT_EQ(cloud.readInspection()->tag, inspection->tag);
}

TEST_F(CloudRequests, AnswersEachRequestOnceAndKeepsTheFirstFinalReceipt)
{
    prepare();
    const PhoneRequest r = request("Inbox");
    EXPECT_FALSE(await(cloud.submit(r)));
    EXPECT_FALSE(await(cloud.submit(r))) << "not answered yet";
    EXPECT_EQ(database->calls(Call::save), 1);

    const PhoneReceipt waiting = receipt(r, PhoneReceipt::Outcome::waiting);
    await(cloud.acknowledge(waiting));
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(await(cloud.pendingRequests(workspace)).requests, std::vector{r}) << "waiting is offered again";
    const int saves = database->calls(Call::save);
    await(cloud.acknowledge(waiting));
    EXPECT_EQ(database->calls(Call::save), saves);

    const PhoneReceipt applied = receipt(r, PhoneReceipt::Outcome::applied, 5);
    await(cloud.acknowledge(applied));
    EXPECT_TRUE(await(cloud.pendingRequests(workspace)).requests.empty());
    EXPECT_FALSE(database->storedField("request-" + r.id.text(), "payload")) << "a final receipt frees the request";
    await(cloud.acknowledge(receipt(r, PhoneReceipt::Outcome::rejected)));
    EXPECT_EQ(await(cloud.submit(r)), applied);

    await(cloud.retire(r.id));
    EXPECT_EQ(relayCode(cloud.retire(r.id)), RelayError::unknownItem);
}

TEST_F(CloudRequests, StoresAReceiptWithPagesBesideItsSummary)
{
    prepare();
    const PhoneRequest r = request("History");
    await(cloud.submit(r));
    // While it waits, the request itself stays readable, whatever the receipt carries.
    PhoneReceipt waiting = receipt(r, PhoneReceipt::Outcome::waiting, 2);
    waiting.history = TaskHistoryPage{};
    await(cloud.acknowledge(waiting));
    EXPECT_EQ(await(cloud.pendingRequests(workspace)).requests, std::vector{r});
    EXPECT_EQ(await(cloud.submit(r)), waiting);
    const int saves = database->calls(Call::save);
    await(cloud.acknowledge(waiting));
    EXPECT_EQ(database->calls(Call::save), saves);

    PhoneReceipt full = receipt(r, PhoneReceipt::Outcome::applied, 3);
    full.createdTaskID = "T-1";
    full.history = TaskHistoryPage{};
    await(cloud.acknowledge(full));
    const auto stored = database->storedField("request-" + r.id.text(), "receipt");
    ASSERT_TRUE(stored);
    const auto &bytes = std::get<json::Bytes>(*stored);
    const auto summary = json::decodeAs<PhoneReceipt>(json::parse(std::string(bytes.begin(), bytes.end())));
    EXPECT_EQ(summary, full.stub());
    EXPECT_EQ(await(cloud.submit(r)), full);
}

TEST_F(CloudRequests, OrdersByCreationThenIdAndDropsOtherWorkspaces)
{
    prepare();
    PhoneRequest later = request("later", 20);
    PhoneRequest a = request("a", 10), b = request("b", 10);
    if (b.id < a.id)
        std::swap(a, b);
    PhoneRequest foreign = PhoneRequest::make(Uuid::generate(), PhoneRequest::CreateProject{.name = "x"}, Timestamp{1});
    for (const PhoneRequest &r : {later, b, foreign, a})
        await(cloud.submit(r));
    EXPECT_EQ(await(cloud.pendingRequests(workspace)).requests, (std::vector{a, b, later}));
    EXPECT_FALSE(cloud.pendingNames().contains("request-" + foreign.id.text()))
        << "a relay publishes one workspace: another's request would take room in the pending set for good";
}

TEST_F(CloudRequests, ReadsTheWholeFeedAgainOnceAfterItsTokenExpired)
{
    prepare();
    const PhoneRequest r = request("Inbox");
    await(cloud.submit(r));
    EXPECT_EQ(await(cloud.pendingRequests(workspace)).requests, std::vector{r});
    const int pages = database->calls(Call::changes);
    database->failNext(Call::changes, RelayError::changeTokenExpired);
    EXPECT_EQ(await(cloud.pendingRequests(workspace)).requests, std::vector{r});
    EXPECT_EQ(database->calls(Call::changes), pages + 2);

    database->failNext(Call::changes, RelayError::networkFailure);
    EXPECT_EQ(relayCode(cloud.pendingRequests(workspace)), RelayError::networkFailure);
}

TEST_F(CloudRequests, ReportsUnreadableRequestsAndGivesTheOthers)
{
    prepare();
    const PhoneRequest good = request("good", 1), badRequest = request("bad request", 2),
                       badReceipt = request("bad receipt", 3), missing = request("missing", 4);
    for (const PhoneRequest &r : {good, badRequest, badReceipt, missing})
        await(cloud.submit(r));
    database->setStoredField("request-" + badRequest.id.text(), "payload",
                             assetOf(downloads(), R"({"id":"from a newer phone"})"));
    database->setStoredField("request-" + badReceipt.id.text(), "receipt", json::Bytes{'{', '}'});
    RelayRecord stripped = *await(database->fetch("request-" + missing.id.text(), {}, 0));
    stripped.remove("payload");
    await(database->save(std::move(stripped)));

    const CompanionPendingRequests pending = await(cloud.pendingRequests(workspace));
    EXPECT_EQ(pending.requests, std::vector{good});
    std::vector<Uuid> unreadable = pending.unreadable;
    std::vector<Uuid> expected{badRequest.id, badReceipt.id, missing.id};
    std::sort(unreadable.begin(), unreadable.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unreadable, expected);
    EXPECT_TRUE(cloud.changeToken());

    // The host answers what it can: a rejection frees the record for good,
    // and takes the place of a stored receipt that does not read.
    await(cloud.acknowledge(receipt(badRequest, PhoneReceipt::Outcome::rejected)));
    EXPECT_EQ(await(cloud.pendingRequests(workspace)).unreadable.size(), 2u);
    const PhoneReceipt refused = receipt(badReceipt, PhoneReceipt::Outcome::rejected);
    await(cloud.acknowledge(refused));
    EXPECT_EQ(await(cloud.submit(badReceipt)), refused);
    EXPECT_EQ(await(cloud.pendingRequests(workspace)).unreadable, std::vector{missing.id});

    database->failNext(Call::fetch, RelayError::serviceUnavailable);
    EXPECT_EQ(relayCode(cloud.pendingRequests(workspace)), RelayError::serviceUnavailable)
        << "a fetch that fails still ends the call";
}

TEST_F(CloudRequests, ARequestWhoseSealedFileBreaksOffStaysPendingThroughTheSeal)
{
    const RelaySeal seal(Uuid::generate(), {RelayKey{1, crypto::SecretBytes(crypto::randomBytes(32))}});
    const auto sealed = [&](SealedRelayDatabase::Role role) {
        return std::make_shared<SealedRelayDatabase>(database, seal, role, downloads());
    };
    CompanionCloud phone(sealed(SealedRelayDatabase::Role::phone));
    phone.setTemporaryFolder(uploads());
    const auto computerRelay = sealed(SealedRelayDatabase::Role::computer);
    CompanionCloud computer(computerRelay);
    computer.setTemporaryFolder(uploads());
    prepare(computer);
    prepare(phone);
    const PhoneRequest r = request("Inbox");
    await(phone.submit(r));
    database->cutDownloads("request-" + r.id.text(), 1);

    const CompanionPendingRequests cut = await(computer.pendingRequests(workspace));
    EXPECT_EQ(cut.cutOff, std::vector{r.id});
    EXPECT_TRUE(cut.requests.empty() && cut.unreadable.empty());
    EXPECT_TRUE(computerRelay->unreadableRecords().empty()) << "not taken for a record the seal cannot open";
    EXPECT_EQ(await(computer.pendingRequests(workspace)).requests, std::vector{r}) << "read whole the next time";
}

TEST_F(CloudRequests, ARequestTheRelayCannotReadCostsOnlyItself)
{
    // A relay that cannot read one request document, in its feed or fetched
    // alone, as one of more values than any reply may hold.
    class OneTooLarge : public ForwardingRelayDatabase
    {
    public:
        OneTooLarge(std::shared_ptr<RelayDatabase> inner, std::string name)
            : ForwardingRelayDatabase(std::move(inner)), name(std::move(name))
        {
        }
        std::string name;

        QCoro::Task<RelayChangePage> changes(std::optional<std::string> token, std::vector<std::string> keys) override
        {
            RelayChangePage page = co_await ForwardingRelayDatabase::changes(std::move(token), std::move(keys));
            for (RelayResult &result : page.modified)
                if (result.name == name)
                    result = {.name = name, .record = std::nullopt, .errorCode = RelayError::badReply};
            co_return page;
        }
        QCoro::Task<std::optional<RelayRecord>> fetch(std::string asked, std::vector<std::string> keys,
                                                      std::int64_t limit) override
        {
            if (asked == name)
                throw RelayError(RelayError::badReply);
            co_return co_await ForwardingRelayDatabase::fetch(std::move(asked), std::move(keys), limit);
        }
    };
    prepare();
    const PhoneRequest good = request("good", 1), tooLarge = request("too large", 2);
    for (const PhoneRequest &r : {good, tooLarge})
        await(cloud.submit(r));
    CompanionCloud computer(std::make_shared<OneTooLarge>(database, "request-" + tooLarge.id.text()));
    computer.setTemporaryFolder(uploads());
    prepare(computer);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const CompanionPendingRequests pending = await(computer.pendingRequests(workspace));
        EXPECT_EQ(pending.requests, std::vector{good});
        EXPECT_EQ(pending.unreadable, std::vector{tooLarge.id});
        EXPECT_TRUE(computer.changeToken()) << "the feed went past it";
    }
}

TEST_F(CloudRequests, AFeedThatNeverEndsGivesUpAfterItsPagesAndItsMadeUpRecordsCostNothing)
{
    prepare();
    database->setFeedPageSize(5);
    const PhoneRequest r = request("Inbox");
    await(cloud.submit(r));
    database->setEndlessFeed(true);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const auto token = cloud.changeToken();
        const int pages = database->calls(Call::changes), fetches = database->calls(Call::fetch);
        EXPECT_EQ(await(cloud.pendingRequests(workspace)).requests, std::vector{r});
        EXPECT_EQ(database->calls(Call::changes) - pages, CompanionCloud::kFeedPagesPerCall);
        EXPECT_NE(cloud.changeToken(), token) << "the next call goes on from where this one ended";
        // Records without a workspace were never a phone's: not pending, not fetched.
        EXPECT_EQ(cloud.pendingNames(), std::set<std::string>{"request-" + r.id.text()});
        EXPECT_EQ(database->calls(Call::fetch) - fetches, 1);
    }
}

TEST_F(CloudRequests, ThePendingSetWaitsAtItsLimitAndLosesNothing)
{
    prepare();
    database->setFeedPageSize(100);
    // Requests without their file: each is read as pending, then reported.
    const std::size_t count = CompanionCloud::kPendingLimit + 76;
    std::set<std::string> stored;
    for (std::size_t i = 0; i < count; ++i) {
        RelayRecord record = RelayRecord::make("QuillmereSync", "request-" + Uuid::generate().text());
        record.set("workspaceID", workspace.text());
        stored.insert(record.name);
        await(database->save(std::move(record)));
    }
    std::set<std::string> reported;
    for (int call = 0; call < 3 && reported.size() < count; ++call) {
        const CompanionPendingRequests pending = await(cloud.pendingRequests(workspace));
        EXPECT_LE(cloud.pendingNames().size(), CompanionCloud::kPendingLimit);
        for (const Uuid &id : pending.unreadable) {
            reported.insert("request-" + id.text());
            PhoneReceipt refused = receipt(request("x"), PhoneReceipt::Outcome::rejected);
            refused.requestID = id;
            await(cloud.acknowledge(refused));
        }
    }
    EXPECT_EQ(reported, stored);
}

TEST_F(CloudFiles, UploadsOnceAndVerifiesWhatComesBack)
{
    prepare();
    const std::string text = "file bytes";
    const json::Bytes bytes(text.begin(), text.end());
    const std::string digest = lowerHex(crypto::sha256(bytes));
    const Uuid id = Uuid::generate();
    TaskFile file{.id = id.text(),
                  .taskId = "T",
                  .name = "a.txt",
                  .contentType = "text/plain",
                  .byteCount = static_cast<std::int64_t>(bytes.size()),
                  .sha256 = digest,
                  .createdAt = ""};
    EXPECT_EQ(failure<TaskFileError>(cloud.getFile(file, workspace)), TaskFileError(TaskFileError::Code::unavailable));
    await(cloud.putFile(file, bytes, workspace));
    TaskFile lower = file;
    std::transform(lower.id.begin(), lower.id.end(), lower.id.begin(), [](char c) { return std::tolower(c); });
    await(cloud.putFile(lower, bytes, workspace));
    EXPECT_EQ(database->calls(Call::save), 1) << "one record per content, whatever the id's case";
    EXPECT_EQ(await(cloud.getFile(lower, workspace)), bytes);
    EXPECT_EQ(failure<TaskFileError>(cloud.putFile(file, json::Bytes{1, 2}, workspace)),
              TaskFileError(TaskFileError::Code::invalidData));

    const std::string name = file.recordName(workspace);
    database->setStoredField(name, "payload", assetOf(downloads(), "file bytez"));
    EXPECT_EQ(failure<TaskFileError>(cloud.getFile(file, workspace)), TaskFileError(TaskFileError::Code::invalidData));
    database->setStoredField(name, "payload", assetOf(downloads(), std::string(TaskFilePayload::maxBytes + 1, 'x')));
    EXPECT_EQ(failure<TaskFileError>(cloud.getFile(file, workspace)), TaskFileError(TaskFileError::Code::tooLarge));
}

TEST_F(CloudSnapshot, ComputerWritesAnUnreadableSnapshotAnewAndRepairsTheRest)
{
    const RelaySeal seal(Uuid::generate(), {RelayKey{1, crypto::SecretBytes(crypto::randomBytes(32))}});
    const auto sealed =
        std::make_shared<SealedRelayDatabase>(database, seal, SealedRelayDatabase::Role::computer, downloads());
    CompanionCloud computer(sealed);
    computer.setTemporaryFolder(uploads());
    prepare(computer);
    await(computer.publish(snapshot(workspace, 1)));
    const auto tampered = [&](const std::string &name, const std::string &field) {
        auto bytes = std::get<json::Bytes>(*database->storedField(name, field));
        bytes.back() ^= 1;
        database->setStoredField(name, field, bytes);
    };
    tampered("workspace", "revision");
    // Read as absent; a create over it would conflict on every pass.
    await(computer.publish(snapshot(workspace, 1)));
    EXPECT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Updated>(await(computer.snapshot(std::nullopt)).value));

    const PhoneRequest r = request("Inbox");
    await(computer.submit(r));
    tampered("request-" + r.id.text(), "workspaceID");
    EXPECT_TRUE(await(computer.pendingRequests(workspace)).requests.empty());
    EXPECT_EQ(sealed->unreadableRecords(), std::set<std::string>{"request-" + r.id.text()});
    EXPECT_EQ(await(sealed->repair()), 1);
    EXPECT_FALSE(database->exists("request-" + r.id.text()));
}

namespace {

// The mode of every asset file that passes a save or comes back from a fetch.
class FileModes : public ForwardingRelayDatabase
{
public:
    using ForwardingRelayDatabase::ForwardingRelayDatabase;
    std::vector<std::filesystem::perms> seen;

    QCoro::Task<> save(RelayRecord record) override
    {
        note(record);
        return ForwardingRelayDatabase::save(std::move(record));
    }
    QCoro::Task<std::optional<RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                  std::int64_t limit) override
    {
        auto record = co_await ForwardingRelayDatabase::fetch(std::move(name), std::move(keys), limit);
        if (record)
            note(*record);
        co_return record;
    }

private:
    void note(const RelayRecord &record)
    {
        for (const auto &[key, value] : record.fields)
            if (const auto *asset = std::get_if<RelayAsset>(&value); asset && asset->file)
                seen.push_back(std::filesystem::status(asset->file->path()).permissions());
    }
};

} // namespace

TEST_F(CloudFiles, KeepsEveryFileOfTheRelayToTheUserAlone)
{
    const mode_t umask = ::umask(022);
    const RelaySeal seal(Uuid::generate(), {RelayKey{1, crypto::SecretBytes(crypto::randomBytes(32))}});
    // The plain files above the seal, the sealed ones below it.
    const auto below = std::make_shared<FileModes>(database);
    const auto above = std::make_shared<FileModes>(
        std::make_shared<SealedRelayDatabase>(below, seal, SealedRelayDatabase::Role::computer, downloads()));
    CompanionCloud computer(above);
    computer.setTemporaryFolder(uploads());
    prepare(computer);
    await(computer.publish(snapshot(workspace, 1)));
    ASSERT_TRUE(isUpdated(await(computer.snapshot(std::nullopt))));
    ::umask(umask);

    ASSERT_EQ(above->seen.size(), 2u) << "the snapshot written and read";
    ASSERT_GE(below->seen.size(), 2u);
    for (const auto *layer : {above.get(), below.get()})
        for (const std::filesystem::perms mode : layer->seen)
            EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(CompanionCloud::processPrivateFolder()).permissions(),
              std::filesystem::perms::owner_all)
        << "the folder of a relay given none";
}
