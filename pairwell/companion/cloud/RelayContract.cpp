#include "pairwell/companion/cloud/RelayContract.h"

#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <set>

namespace pairwell {

namespace {

using Sealed = SealedRelayDatabase;

// A check's failure, with what it saw.
struct Broken
{
    std::string detail;
};

void expect(bool holds, std::string detail)
{
    if (!holds)
        throw Broken{std::move(detail)};
}

std::string codeText(int code)
{
    return code == 0 ? std::string("success") : "relay code " + std::to_string(code);
}

// 0 for success, else the relay code it failed with.
QCoro::Task<int> outcome(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const RelayError &e) {
        co_return e.code();
    }
    co_return 0;
}

struct Context
{
    std::shared_ptr<RelayContractTarget> target;
    std::filesystem::path folder;
    RelaySeal seal;
    std::shared_ptr<RelayDatabase> raw;
    std::shared_ptr<Sealed> computer;
    std::shared_ptr<Sealed> phone;
    std::optional<std::string> lastToken;

    std::shared_ptr<Sealed> sealed(std::shared_ptr<RelayDatabase> inner, Sealed::Role role, const RelaySeal &s) const
    {
        return std::make_shared<Sealed>(std::move(inner), s, role, folder);
    }

    std::filesystem::path file(const std::string &bytes) const
    {
        const auto path = folder / Uuid::generate().text();
        QFile out(QString::fromStdString(path.string()));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) < 0)
            throw Broken{"cannot write a temporary file"};
        return path;
    }
};

RelayRecord syncRecord(std::string name, std::string workspace)
{
    RelayRecord r = RelayRecord::make("QuillmereSync", std::move(name));
    r.set("workspaceID", std::move(workspace));
    return r;
}

// The outcome of saving a new record `name` holding `workspace`.
QCoro::Task<int> create(RelayDatabase &db, std::string name, std::string workspace)
{
    RelayRecord record = syncRecord(std::move(name), std::move(workspace));
    co_return co_await outcome(db.save(std::move(record)));
}

QCoro::Task<int> saved(RelayDatabase &db, RelayRecord record)
{
    co_return co_await outcome(db.save(std::move(record)));
}

QCoro::Task<std::optional<RelayRecord>> fetchOwner(RelayDatabase &db, std::string name)
{
    const std::vector<std::string> keys{"workspaceID"};
    co_return co_await db.fetch(std::move(name), keys, 0);
}

QCoro::Task<> conflicts(Context &c)
{
    const std::string name = "check-conflict";
    const std::string a = "A", b = "B";
    const int first = co_await create(*c.computer, name, a);
    expect(first == 0, "the first create gave " + codeText(first));
    const int again = co_await create(*c.computer, name, b);
    expect(again == RelayError::recordChanged, "a second create gave " + codeText(again));
    auto fetched = co_await fetchOwner(*c.computer, name);
    expect(fetched.has_value(), "the record is not there");
    fetched->set("workspaceID", std::string("C"));
    RelayRecord stale = *fetched;
    const int update = co_await saved(*c.computer, std::move(*fetched));
    expect(update == 0, "an update gave " + codeText(update));
    const int late = co_await saved(*c.computer, std::move(stale));
    expect(late == RelayError::recordChanged, "an update over a newer revision gave " + codeText(late));
}

QCoro::Task<> createRace(Context &c)
{
    const std::string name = "check-race", a = "A", b = "B";
    auto first = create(*c.computer, name, a);
    auto second = create(*c.computer, name, b);
    const int one = co_await std::move(first);
    const int two = co_await std::move(second);
    expect(std::min(one, two) == 0 && std::max(one, two) == RelayError::recordChanged,
           "two creates gave " + codeText(one) + " and " + codeText(two));
}

QCoro::Task<> partialSave(Context &c)
{
    const std::string name = "check-partial";
    RelayRecord r = syncRecord(name, "W");
    r.set("revision", std::int64_t{1});
    const auto asset = c.file("asset bytes");
    r.set("payload", RelayAsset::borrowing(asset));
    const int created = co_await saved(*c.computer, std::move(r));
    std::filesystem::remove(asset);
    expect(created == 0, "the create gave " + codeText(created));
    const std::vector<std::string> revision{"revision"};
    auto part = co_await c.computer->fetch(name, revision, 0);
    expect(part && part->fields.size() == 1, "a fetch gave other fields than it was asked for");
    part->set("revision", std::int64_t{2});
    const int partial = co_await saved(*c.computer, std::move(*part));
    expect(partial == 0, "the partial save gave " + codeText(partial));
    const std::vector<std::string> all{"workspaceID", "revision", "payload"};
    const auto whole = co_await c.computer->fetch(name, all, 1 << 20);
    const auto *owner = whole ? whole->get<std::string>("workspaceID") : nullptr;
    const auto *rev = whole ? whole->get<std::int64_t>("revision") : nullptr;
    const auto *kept = whole ? whole->get<RelayAsset>("payload") : nullptr;
    expect(owner && *owner == "W" && rev && *rev == 2, "the unfetched field was lost");
    QFile file(kept && kept->file ? QString::fromStdString(kept->file->path().string()) : QString());
    expect(file.open(QIODevice::ReadOnly) && file.readAll() == "asset bytes", "the asset was lost");

    const std::vector<std::string> none;
    auto bare = co_await c.computer->fetch(name, none, 0);
    expect(bare.has_value(), "the record is not there");
    bare->remove("payload");
    const int removal = co_await saved(*c.computer, std::move(*bare));
    expect(removal == 0, "removing the asset gave " + codeText(removal));
    const std::vector<std::string> payload{"payload"};
    const auto after = co_await c.computer->fetch(name, payload, 1 << 20);
    expect(after && !after->find("payload"), "the removed asset is still there");
}

QCoro::Task<> deletion(Context &c)
{
    const std::string name = "check-delete", owner = "A";
    const int created = co_await create(*c.computer, name, owner);
    expect(created == 0, "the create gave " + codeText(created));
    const int removed = co_await outcome(c.computer->remove(name));
    expect(removed == 0, "the delete gave " + codeText(removed));
    const int again = co_await outcome(c.computer->remove(name));
    expect(again == RelayError::unknownItem, "a second delete gave " + codeText(again));
    const auto gone = co_await fetchOwner(*c.computer, name);
    expect(!gone.has_value(), "a deleted record is still fetched");
}

QCoro::Task<std::optional<std::string>> drainFeed(Sealed &db, std::optional<std::string> token)
{
    const std::vector<std::string> keys;
    for (;;) {
        const RelayChangePage page = co_await db.changes(token, keys);
        token = page.token;
        if (!page.moreComing)
            co_return token;
    }
}

QCoro::Task<> feed(Context &c)
{
    const auto paged = c.sealed(c.target->computer(2), Sealed::Role::computer, c.seal);
    const auto start = co_await drainFeed(*paged, std::nullopt);
    const std::string owner = "W", a = "request-check-a", b = "request-check-b", d = "request-check-c";
    for (const std::string &name : {a, b, d}) {
        const int created = co_await create(*paged, name, owner);
        expect(created == 0, "a create gave " + codeText(created));
    }
    const int removed = co_await outcome(paged->remove(b));
    expect(removed == 0, "the delete gave " + codeText(removed));
    const std::vector<std::string> keys{"workspaceID"};
    const RelayChangePage first = co_await paged->changes(start, keys);
    expect(first.modified.size() + first.deleted.size() == 2 && first.moreComing,
           "a full first page does not say that more is coming");
    const RelayChangePage second = co_await paged->changes(first.token, keys);
    std::set<std::string> modified, deleted(second.deleted.begin(), second.deleted.end());
    deleted.insert(first.deleted.begin(), first.deleted.end());
    for (const auto *page : {&first, &second})
        for (const RelayResult &r : page->modified)
            modified.insert(r.name);
    expect(!second.moreComing, "the last page says more is coming");
    expect(modified == std::set<std::string>{a, d} && deleted == std::set<std::string>{b},
           "the feed lost a change or a deletion");
    // The feed is followed for requests alone: a change to another record
    // moves the token and reads nothing.
    const int other = co_await create(*paged, "file-check-feed", owner);
    expect(other == 0, "a create gave " + codeText(other));
    const RelayChangePage third = co_await paged->changes(second.token, keys);
    expect(third.modified.empty() && third.deleted.empty() && third.token != second.token,
           "a change to a record that is not a request came with the feed");
    c.lastToken = third.token;
}

RelayRecord controlRecord(const std::string &workspace, int index, CompanionDate createdAt, CompanionDate expiresAt)
{
    RelayRecord r =
        RelayRecord::make("QuillmereControlV2", "control-v2-check-" + workspace + "-" + std::to_string(index));
    r.set("workspaceID", workspace);
    r.set("kind", std::string("command"));
    r.set("deviceID", std::string("D"));
    r.set("createdAt", createdAt);
    r.set("expiresAt", expiresAt);
    r.set("encryptedBody", json::Bytes{1});
    return r;
}

RelayQuery controlQuery(const std::string &workspace, CompanionDate now)
{
    return {.recordType = "QuillmereControlV2",
            .equal = {{"workspaceID", workspace}, {"kind", "command"}},
            .after = std::pair{std::string("expiresAt"), now},
            .before = std::nullopt,
            .sortedBy = "createdAt",
            .keys = {"encryptedBody"},
            .limit = 128};
}

struct Listing
{
    std::vector<std::string> names;
    int pages = 0;
    bool ended = false;
};

// Stores `count` live control records of a workspace of their own, record i
// made `createdOffset(i)` seconds from now, and lists them page by page, at
// most `maxPages` of at most 128.
QCoro::Task<Listing> storeAndList(Context &c, int count, std::function<double(int)> createdOffset, int maxPages)
{
    const CompanionDate now = CompanionDate::now();
    const std::string workspace = "W" + Uuid::generate().text();
    for (int i = 0; i < count; ++i) {
        RelayRecord record = controlRecord(workspace, i, now.addingSeconds(createdOffset(i)), now.addingSeconds(600));
        const int created = co_await saved(*c.computer, std::move(record));
        expect(created == 0, "creating control record " + std::to_string(i) + " gave " + codeText(created));
    }
    Listing listing;
    std::optional<std::string> cursor;
    do {
        const RelayQueryPage page = co_await c.computer->query(controlQuery(workspace, now), cursor);
        ++listing.pages;
        expect(page.results.size() <= 128, "a page held more than 128 records");
        for (const RelayResult &r : page.results)
            listing.names.push_back(r.name);
        cursor = page.cursor;
    } while (cursor && listing.pages < maxPages);
    listing.ended = !cursor;
    co_return listing;
}

std::size_t distinct(const std::vector<std::string> &names)
{
    return std::set<std::string>(names.begin(), names.end()).size();
}

QCoro::Task<> pagedQuery(Context &c)
{
    // Several records share a creation time, as records made together do.
    const std::function<double(int)> threeAtATime = [](int i) { return -600.0 + (i / 3); };
    const Listing listing = co_await storeAndList(c, 300, threeAtATime, 10);
    expect(listing.pages >= 3, "300 records came in " + std::to_string(listing.pages) + " pages");
    expect(listing.names.size() == 300 && distinct(listing.names) == 300,
           "the pages gave " + std::to_string(listing.names.size()) + " records, "
               + std::to_string(distinct(listing.names)) + " distinct");
}

// More records made at one instant than one page holds: the cursor must move
// on within the tie, not only past it.
QCoro::Task<> sharedCreationTime(Context &c)
{
    constexpr std::size_t count = 130;
    const std::function<double(int)> allAtOnce = [](int) { return -60.0; };
    const Listing listing = co_await storeAndList(c, int(count), allAtOnce, 4);
    expect(listing.ended, "the pages did not end after " + std::to_string(listing.pages));
    expect(listing.names.size() == count && distinct(listing.names) == count,
           "the pages gave " + std::to_string(listing.names.size()) + " records, "
               + std::to_string(distinct(listing.names)) + " distinct, of " + std::to_string(count));
}

QCoro::Task<> expiredNotListed(Context &c)
{
    const CompanionDate now = CompanionDate::now();
    const std::string workspace = "W" + Uuid::generate().text();
    RelayRecord expired = controlRecord(workspace, 0, now.addingSeconds(-90), now.addingSeconds(-30));
    RelayRecord live = controlRecord(workspace, 1, now.addingSeconds(-90), now.addingSeconds(90));
    const int first = co_await saved(*c.computer, std::move(expired));
    const int second = co_await saved(*c.computer, std::move(live));
    expect(first == 0 && second == 0, "creating the control records failed");
    const RelayQueryPage page = co_await c.computer->query(controlQuery(workspace, now), std::nullopt);
    expect(page.results.size() == 1 && page.results.front().name.ends_with("-1"), "an expired record was listed");
}

QCoro::Task<> sealRefusals(Context &c)
{
    const std::string a = "check-seal-a", b = "check-seal-b", sound = "check-seal-c", later = "check-seal-d";
    for (const std::string &name : {a, b, sound}) {
        const int created = co_await create(*c.computer, name, name);
        expect(created == 0, "a create gave " + codeText(created));
    }
    auto storedA = co_await fetchOwner(*c.raw, a);
    auto storedB = co_await fetchOwner(*c.raw, b);
    const auto *sealedA = storedA ? storedA->get<json::Bytes>("workspaceID") : nullptr;
    expect(sealedA && storedB, "the stored records are not there");
    json::Bytes tampered = *sealedA;
    tampered[tampered.size() / 2] ^= 1;
    storedB->set("workspaceID", *sealedA); // a's value moved into b
    storedA->set("workspaceID", tampered);
    const int rewroteA = co_await saved(*c.raw, std::move(*storedA));
    const int rewroteB = co_await saved(*c.raw, std::move(*storedB));
    expect(rewroteA == 0 && rewroteB == 0, "rewriting the stored records failed");
    expect(!(co_await fetchOwner(*c.computer, a)).has_value(), "a tampered value was read");
    expect(!(co_await fetchOwner(*c.computer, b)).has_value(), "a value moved from another record was read");

    const RelaySeal next(c.seal.account(),
                         {RelayKey{.generation = 9, .key = crypto::SecretBytes(crypto::randomBytes(32))}});
    const auto unknown = c.sealed(c.target->computer(500), Sealed::Role::phone, next);
    const int created = co_await create(*unknown, later, later);
    expect(created == 0, "a create gave " + codeText(created));
    expect(!(co_await fetchOwner(*c.phone, later)).has_value(), "a value of an unknown key generation was read");
    expect((co_await fetchOwner(*c.phone, sound)).has_value(), "a sound value was not read");
}

// A phone writes and deletes the control records that name it, and no others:
// neither another device's nor the computer's.
QCoro::Task<> controlRights(Context &c)
{
    const std::optional<std::string> me = c.phone->writerName();
    expect(me.has_value(), "the phone's connection names no user");
    const CompanionDate now = CompanionDate::now();
    const std::string workspace = "rights-" + Uuid::generate().text();
    const auto control = [&](int index, std::optional<std::string> user) {
        RelayRecord r = controlRecord(workspace, index, now, now.addingSeconds(600));
        if (user)
            r.set("relayUser", *user);
        return r;
    };
    const std::string someoneElse = "quillmere-phone-someone-else";
    const int own = co_await saved(*c.phone, control(0, *me));
    expect(own == 0, "a phone creating its own control record gave " + codeText(own));
    const int other = co_await saved(*c.phone, control(1, someoneElse));
    expect(other == RelayError::permissionFailure,
           "a phone creating another user's control record gave " + codeText(other));
    const int none = co_await saved(*c.phone, control(2, std::nullopt));
    expect(none == RelayError::permissionFailure, "a phone creating a control record of nobody gave " + codeText(none));
    const int theirsMade = co_await saved(*c.computer, control(3, someoneElse));
    const int nobodysMade = co_await saved(*c.computer, control(4, std::nullopt));
    expect(theirsMade == 0 && nobodysMade == 0, "the computer creating control records failed");
    const std::string prefix = "control-v2-check-" + workspace + "-";
    const int theirs = co_await outcome(c.phone->remove(prefix + "3"));
    expect(theirs == RelayError::permissionFailure,
           "a phone deleting another user's control record gave " + codeText(theirs));
    const int computers = co_await outcome(c.phone->remove(prefix + "4"));
    expect(computers == RelayError::permissionFailure,
           "a phone deleting a control record of nobody gave " + codeText(computers));
    const int mine = co_await outcome(c.phone->remove(prefix + "0"));
    expect(mine == 0, "a phone deleting its own control record gave " + codeText(mine));
}

QCoro::Task<> rights(Context &c)
{
    const std::string snapshotName = "workspace", requestName = "request-check-phone", owner = "W";
    const int snapshot = co_await create(*c.phone, snapshotName, owner);
    expect(snapshot == RelayError::permissionFailure, "a phone writing the snapshot gave " + codeText(snapshot));
    const int request = co_await create(*c.phone, requestName, owner);
    expect(request == 0, "a phone creating a request gave " + codeText(request));
    auto stored = co_await fetchOwner(*c.phone, requestName);
    expect(stored.has_value(), "the phone's request is not there");
    stored->set("workspaceID", std::string("X"));
    const int update = co_await saved(*c.phone, std::move(*stored));
    expect(update == RelayError::permissionFailure, "a phone updating a request gave " + codeText(update));
    co_await controlRights(c);
    const auto wrong = c.target->wrongPassword();
    QCoro::Task<> signIn = [](std::shared_ptr<RelayDatabase> db) -> QCoro::Task<> {
        co_await db->userRecordName();
    }(wrong);
    const int password = co_await outcome(std::move(signIn));
    expect(password == RelayError::notAuthenticated, "a wrong password gave " + codeText(password));
}

QCoro::Task<> recreated(Context &c)
{
    expect(c.lastToken.has_value(), "no change token to try");
    co_await c.target->recreate();
    co_await c.computer->saveZone();
    const std::vector<std::string> keys;
    QCoro::Task<> readChanges = [](std::shared_ptr<Sealed> db, std::string token,
                                   std::vector<std::string> keys) -> QCoro::Task<> {
        co_await db->changes(std::move(token), std::move(keys));
    }(c.computer, *c.lastToken, keys);
    const int expired = co_await outcome(std::move(readChanges));
    expect(expired == RelayError::changeTokenExpired, "a token from before the recreation gave " + codeText(expired));
}

} // namespace

QCoro::Task<std::vector<RelayContractCheck>> checkRelayContract(std::shared_ptr<RelayContractTarget> target,
                                                                std::filesystem::path temporaryFolder)
{
    Context c{.target = target,
              .folder = temporaryFolder,
              .seal = RelaySeal(Uuid::generate(),
                                {RelayKey{.generation = 1, .key = crypto::SecretBytes(crypto::randomBytes(32))}}),
              .raw = target->computer(500),
              .computer = nullptr,
              .phone = nullptr,
              .lastToken = std::nullopt};
    c.computer = c.sealed(c.raw, Sealed::Role::computer, c.seal);
    c.phone = c.sealed(target->phone(), Sealed::Role::phone, c.seal);
    const std::pair<const char *, std::function<QCoro::Task<>(Context &)>> checks[] = {
        {"Create and update conflicts", conflicts},
        {"Two creates of one record", createRace},
        {"Partial saves and assets", partialSave},
        {"Deletion", deletion},
        {"Change feed", feed},
        {"Paged queries", pagedQuery},
        {"Records created together", sharedCreationTime},
        {"Expired control records", expiredNotListed},
        {"Sealed values", sealRefusals},
        {"Rights", rights},
        {"Recreated database", recreated},
    };
    std::vector<RelayContractCheck> results;
    bool zone = true;
    try {
        co_await c.computer->saveZone();
    } catch (const Error &e) {
        results.push_back({"Zone", false, e.description()});
        zone = false;
    }
    if (!zone)
        co_return results;
    for (const auto &[name, check] : checks) {
        RelayContractCheck result{.name = name, .passed = true, .detail = {}};
        try {
            co_await check(c);
        } catch (const Broken &b) {
            result = {.name = name, .passed = false, .detail = b.detail};
        } catch (const Error &e) {
            result = {.name = name, .passed = false, .detail = e.description()};
        }
        results.push_back(std::move(result));
    }
    co_return results;
}

} // namespace pairwell
