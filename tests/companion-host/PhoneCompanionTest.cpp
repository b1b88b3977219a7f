#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "platform/dnssd/FakeServiceDiscovery.h"
#include "platform/relay/PrivateRelayFolder.h"
#include "platform/relay/RelayAccountWatcher.h"
#include "service/ServiceFailure.h"
#include "tests/companion-host/CompanionHostHarness.h"
#include "tests/support/LogCapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <stdexcept>

namespace quillmere::test {
namespace {

using pairwell::PhoneReceipt;
using pairwell::PhoneRequest;
using Call = pairwell::FakeRelayDatabase::Call;

const char *const kSwitches[] = {
    "QUILLMERE_PAIRED_CONTROL_PREVIEW", "QUILLMERE_PAIRED_QUESTIONS_PREVIEW", "QUILLMERE_PAIRED_PERMISSIONS_PREVIEW",
    "QUILLMERE_PAIRED_STOP_PREVIEW",    "QUILLMERE_NEARBY_PREVIEW",           "QUILLMERE_PAIRED_THREAD_PREVIEW",
    "QUILLMERE_AGENT_COUNCIL_PREVIEW",  "QUILLMERE_PAIRED_COUNCIL_PREVIEW"};

// Every switch set to `value` for the test's length.
class Switches
{
public:
    explicit Switches(const QByteArray &value)
    {
        for (const char *name : kSwitches)
            qputenv(name, value);
    }
    ~Switches()
    {
        for (const char *name : kSwitches)
            qunsetenv(name);
    }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class Companion : public ::testing::Test
{
protected:
    Companion() { await(phone.prepare(await(phone.accountKey()))); }

    std::unique_ptr<PhoneCompanion> make(bool isolated = true, bool development = true,
                                         std::shared_ptr<pairwell::RelayDatabase> relay = nullptr,
                                         QString runtimeFolder = {})
    {
        PhoneCompanion::Setup setup;
        setup.relay = relay ? std::move(relay) : database;
        // The relay's private folder in the profile, unless a test names one.
        setup.runtimeFolder = runtimeFolder;
        setup.credentials = std::make_shared<pairwell::InMemoryCredentialStore>();
        setup.clock = clock;
        setup.accountWatcher = &watcher;
        setup.computerName = [] { return QStringLiteral("Test computer"); };
        setup.nearbyAdvertiser = &directory;
        setup.nearbyAddress = QHostAddress(QHostAddress::LocalHost);
        return std::make_unique<PhoneCompanion>(profile.path(), isolated, development, std::move(setup));
    }
    QString file(const char *name) const { return QDir(profile.path()).filePath(QString::fromLatin1(name)); }

    // A service answering the round's reads for `w`, and every mutation with
    // revision 7.
    void scriptWorkspace(const Workspace &w, json::Value files = nullptr)
    {
        service.set("native_phone_snapshot", data(ticket(w, std::move(files))));
        for (const char *m : {"create_board", "update_task", "withdraw_revision_request"})
            service.set(m, data({{"revision", 7}}));
    }
    PhoneRequest submit(PhoneRequest::Action action)
    {
        PhoneRequest r = PhoneRequest::make(companion->identity().workspaceID, std::move(action),
                                            pairwell::Timestamp{clock->now().secondsSince2001});
        await(phone.submit(r));
        return r;
    }
    std::optional<PhoneReceipt> receiptOf(const PhoneRequest &r) { return await(phone.submit(r)); }
    void round() { await(companion->sync(*service.service)); }

    QTemporaryDir profile;
    pairwell::InMemoryCredentialStore secrets;
    relay::RelayAccountStore accounts{QDir(profile.path()).filePath("relay.ini"), secrets, false,
                                      QDir(profile.path()).filePath("policy.ini")};
    relay::RelayAccountWatcher watcher{accounts};
    platform::FakeServiceDirectory directory;
    ScriptedService service;
    std::shared_ptr<pairwell::FakeRelayDatabase> database = std::make_shared<pairwell::FakeRelayDatabase>();
    std::shared_ptr<StillClock> clock = std::make_shared<StillClock>();
    pairwell::CompanionCloud phone{database};
    std::unique_ptr<PhoneCompanion> companion = make();
};

TEST_F(Companion, LoadsItsIdentityAndKeepsAnUnreadableFileAside)
{
    const std::string legacyID = "11111111-2222-4333-8444-555555555555";
    const std::string ownID = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    const QByteArray legacy = QByteArray::fromStdString(R"({"workspaceID":")" + legacyID + R"(","account":"a"})");
    const QByteArray own = QByteArray::fromStdString(R"({"workspaceID":")" + ownID + R"(","other":1})");
    struct Row
    {
        const char *name;
        std::optional<QByteArray> newFile, oldFile;
        std::optional<std::string> expected; // none: a fresh id
        bool keptAside;
    };
    const Row rows[] = {
        {"neither file", {}, {}, {}, false},
        {"only the old file", {}, legacy, legacyID, false},
        {"the new file wins", own, legacy, ownID, false},
        {"a malformed new file beside a valid old one", QByteArray("{\"workspaceID\":"), legacy, legacyID, true},
        {"an unreadable new file alone", QByteArray("\xff\xfe not json"), {}, {}, true},
    };
    Switches on("1");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(profile.path()).removeRecursively();
        QDir().mkpath(profile.path());
        if (row.newFile)
            write(file("phone-cloud.json"), *row.newFile);
        if (row.oldFile)
            write(file("phone-companion.json"), *row.oldFile);
        auto c = make();
        if (row.expected) {
            EXPECT_EQ(c->identity().workspaceID.text(), *row.expected);
        }
        EXPECT_EQ(QFile::exists(file("phone-cloud.json")), row.newFile.has_value()) << "nothing written at load";

        c->setNearby(false); // the first save
        const QByteArray saved = readAll(file("phone-cloud.json"));
        EXPECT_TRUE(saved.contains(QByteArray::fromStdString(c->identity().workspaceID.text()))) << saved.data();
        EXPECT_TRUE(saved.contains("\"nearbyDisabled\":true"));
        const QStringList aside = QDir(profile.path()).entryList({"phone-cloud.json.unreadable-*"}, QDir::Files);
        EXPECT_EQ(aside.size(), row.keptAside ? 1 : 0);
        if (row.keptAside && !aside.isEmpty()) {
            EXPECT_EQ(readAll(file(aside.first().toUtf8().constData())), *row.newFile) << "kept as it was";
        }
        if (row.oldFile) {
            EXPECT_EQ(readAll(file("phone-companion.json")), *row.oldFile) << "the old file is never written";
        }
    }
}

TEST_F(Companion, ASwitchIsOnOnlyForTheExactTextOneInADevelopmentProfile)
{
    struct Row
    {
        QByteArray value;
        bool isolated;
        bool on;
    };
    const Row rows[] = {{"1", true, true},   {"yes", true, false}, {"1 ", true, false},
                        {"01", true, false}, {"", true, false},    {"1", false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toStdString() + (row.isolated ? " isolated" : " default profile"));
        Switches set(row.value);
        auto c = make(row.isolated);
        for (bool value : {c->supportsPairedQuestions(), c->supportsPairedPermissions(), c->supportsPairedStops(),
                           c->offersNearby(), c->supportsPairedThreads(), c->supportsPairedCouncil()})
            EXPECT_EQ(value, row.on);
    }
}

TEST_F(Companion, SetNearbyWritesOnlyAChangeAndSwitchingOnRemovesTheKey)
{
    companion->setNearby(false);
    EXPECT_FALSE(QFile::exists(file("phone-cloud.json"))) << "nearby not offered: nothing changes";

    Switches on("1");
    QSignalSpy identity(companion.get(), &PhoneCompanion::identityChanged);
    companion->setNearby(true);
    EXPECT_FALSE(QFile::exists(file("phone-cloud.json"))) << "already on";
    EXPECT_EQ(identity.count(), 0);

    companion->setNearby(false);
    EXPECT_TRUE(readAll(file("phone-cloud.json")).contains("\"nearbyDisabled\":true"));
    EXPECT_FALSE(companion->nearbyEnabled());
    companion->setNearby(true);
    EXPECT_FALSE(readAll(file("phone-cloud.json")).contains("nearbyDisabled"));
    EXPECT_EQ(identity.count(), 2);
}

TEST_F(Companion, TheFirstRoundBindsTheAccountBeforePreparingAndAppliesWithdrawalsFirst)
{
    scriptWorkspace(workspace({task("t1")}));
    database->hold(Call::lookUpZone);
    const Started syncing(companion->sync(*service.service));
    ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::lookUpZone) > 0 || syncing.done(); }));
    EXPECT_TRUE(readAll(file("phone-cloud.json")).contains("\"account\"")) << "saved before the zone is prepared";
    database->release(Call::lookUpZone);
    ASSERT_FALSE(syncing.finish());
    EXPECT_TRUE(companion->lastSync().isValid());
    EXPECT_TRUE(companion->error().isNull());

    const PhoneRequest create = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    const PhoneRequest notes = submit(PhoneRequest::EditNotes{.taskID = "t1", .revision = 1, .notes = "n"});
    const PhoneRequest withdraw = submit(PhoneRequest::WithdrawComment{.taskID = "t1", .commentID = "c1"});
    QSignalSpy identity(companion.get(), &PhoneCompanion::identityChanged);
    service.calls.clear();
    round();
    // The withdrawal first, the others in the relay's order, then the
    // workspace read and published again.
    std::vector<std::string> methods = service.methods();
    ASSERT_EQ(methods.size(), 5u);
    EXPECT_EQ(methods[0], "native_phone_snapshot");
    EXPECT_EQ(methods[1], "withdraw_revision_request");
    std::sort(methods.begin() + 2, methods.begin() + 4);
    EXPECT_EQ(methods[2], "create_board");
    EXPECT_EQ(methods[3], "update_task");
    EXPECT_EQ(methods[4], "native_phone_snapshot");
    for (const PhoneRequest *r : {&create, &notes, &withdraw}) {
        const auto receipt = receiptOf(*r);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->outcome, PhoneReceipt::Outcome::applied);
        EXPECT_EQ(receipt->revision, 7);
    }
    EXPECT_EQ(identity.count(), 0) << "a bound identity is not written again";
}

TEST_F(Companion, RoundsRunAtOnceThenFifteenSecondsAfterEachEndsAndSweepOldControlRecords)
{
    scriptWorkspace(workspace({task("t1")}));
    // A command the phone left three days ago, long expired.
    phone.setClock([this] { return clock->at.addingSeconds(-3 * 86'400); });
    const pairwell::CompanionDate sent = clock->at.addingSeconds(-3 * 86'400);
    const pairwell::CompanionControlRecord old{.id = pairwell::Uuid::generate(),
                                               .workspaceID = companion->identity().workspaceID,
                                               .deviceID = pairwell::Uuid::generate(),
                                               .kind = pairwell::CompanionControlKind::command,
                                               .createdAt = sent,
                                               .expiresAt = sent.addingSeconds(600),
                                               .body = {1, 2, 3}};
    await(phone.sendControl(old));
    const std::string oldName = "control-v2-" + old.workspaceID.text() + "-command-" + old.id.text();
    ASSERT_TRUE(database->exists(oldName));

    const auto roundPauses = [this] {
        return std::ranges::count_if(clock->pauses, [](const StillClock::Pause &p) {
            return p.delay == std::chrono::milliseconds(PhoneCompanion::kRoundPause);
        });
    };
    const auto reads = [this] { return service.inputs("native_phone_snapshot").size(); };
    companion->start(*service.service);
    ASSERT_TRUE(waitUntil([&] { return roundPauses() == 1; }));
    EXPECT_EQ(reads(), 1u) << "the first round runs at once";
    EXPECT_FALSE(database->exists(oldName)) << "the round sweeps expired control records";
    QCoreApplication::processEvents();
    EXPECT_EQ(reads(), 1u) << "the next waits for the pause";

    const auto pause = std::ranges::find_if(clock->pauses, [](const StillClock::Pause &p) {
        return p.delay == std::chrono::milliseconds(PhoneCompanion::kRoundPause);
    });
    pause->done();
    ASSERT_TRUE(waitUntil([&] { return roundPauses() == 2; }));
    EXPECT_EQ(reads(), 2u);

    // The loop ends with its companion, in the middle of a pause.
    companion.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(reads(), 2u);
}

TEST_F(Companion, AnAccountChangeWhileRequestsAreReadEndsTheRoundSilently)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    submit(PhoneRequest::CreateProject{.name = "Inbox"});
    // A failure shown before stays shown.
    database->failNext(Call::accountStatus, pairwell::RelayError::networkFailure);
    round();
    const QString shown = companion->error();
    ASSERT_FALSE(shown.isNull());

    database->hold(Call::changes);
    const Started syncing(companion->sync(*service.service));
    ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::changes) > 0; }));
    emit watcher.accountChanged();
    database->release(Call::changes);
    ASSERT_FALSE(syncing.finish());
    EXPECT_FALSE(companion->syncing());
    EXPECT_EQ(companion->error(), shown);
    EXPECT_TRUE(service.inputs("create_board").empty()) << "nothing applied";
}

// The companion may go (the application quitting) while a round waits on
// the relay: the round ends there, touching nothing of it.
TEST_F(Companion, ARoundWhoseCompanionGoesWhileItReadsTheRequestsEndsThere)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    submit(PhoneRequest::CreateProject{.name = "Inbox"});
    database->hold(Call::changes);
    bool done = false;
    [](PhoneCompanion &c, Service &s, bool &done) -> QCoro::Task<> {
        co_await c.sync(s);
        done = true;
    }(*companion, *service.service, done);
    ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::changes) > 0; }));
    companion.reset();
    database->release(Call::changes);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(service.inputs("create_board").empty()) << "nothing applied";
}

TEST_F(Companion, ARoundFailureIsClassedAndShown)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    ASSERT_TRUE(companion->lastSync().isValid());
    struct Row
    {
        const char *name;
        std::function<void()> arrange;
        bool sessionEnded;
    };
    const std::string ownRecord = await(database->userRecordName());
    const Row rows[] = {
        {"transient relay failure",
         [&] { database->failNext(Call::accountStatus, pairwell::RelayError::networkFailure); }, false},
        {"lasting relay failure",
         [&] { database->failNext(Call::accountStatus, pairwell::RelayError::permissionFailure); }, false},
        {"service failure", [&] { service.set("native_phone_snapshot", failure("STORAGE", "Disk full.")); }, false},
        {"another account", [&] { database->setUserRecordName("someone-else"); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        scriptWorkspace(workspace({task("t1")}));
        database->setUserRecordName(ownRecord);
        round();
        const QDateTime last = companion->lastSync();
        row.arrange();
        round();
        EXPECT_FALSE(companion->error().isEmpty());
        EXPECT_FALSE(companion->syncing());
        if (row.sessionEnded) {
            EXPECT_FALSE(companion->lastSync().isValid());
        } else {
            EXPECT_EQ(companion->lastSync(), last);
        }
    }
}

TEST_F(Companion, ARequestThatKeepsFailingIsAnsweredAndHoldsNothingBack)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    int failures = 0;
    service.script["create_board"] = [&](const json::Value &) {
        ++failures;
        return failure("BOOM", "Something broke.");
    };
    const PhoneRequest stuck = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    const PhoneRequest behind = submit(PhoneRequest::EditNotes{.taskID = "t1", .revision = 1, .notes = "n"});

    round();
    EXPECT_FALSE(receiptOf(stuck)) << "waits for a later round";
    ASSERT_TRUE(receiptOf(behind));
    EXPECT_EQ(companion->error(), "Something broke.") << "the round says what it left behind";
    EXPECT_TRUE(companion->lastSync().isValid());

    // A closed service ends the round and is not counted.
    service.set("create_board", failure("SERVICE_CLOSED", "The local workspace service disconnected."));
    round();
    EXPECT_FALSE(receiptOf(stuck));

    service.script["create_board"] = [&](const json::Value &) {
        ++failures;
        return failure("BOOM", "Something broke.");
    };
    round();
    EXPECT_FALSE(receiptOf(stuck));
    round();
    EXPECT_EQ(failures, 3);
    const auto answer = receiptOf(stuck);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, PhoneReceipt::Outcome::rejected);
    EXPECT_EQ(answer->message, "Something broke.");
    round();
    EXPECT_EQ(failures, 3) << "answered once and for all";
    EXPECT_TRUE(companion->error().isNull());
}

TEST_F(Companion, ARequestTheRelayCannotReadIsAnsweredWithTheUpdateText)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    const PhoneRequest unreadable = submit(PhoneRequest::CreateProject{.name = "From a newer phone"});
    const PhoneRequest readable = submit(PhoneRequest::EditNotes{.taskID = "t1", .revision = 1, .notes = "n"});
    // The request's body is gone, its (empty) receipt still readable.
    pairwell::RelayRecord stripped = *await(database->fetch("request-" + unreadable.id.text(), {}, 0));
    stripped.remove("payload");
    await(database->save(std::move(stripped)));

    // Another came with a receipt of its own that does not read.
    const PhoneRequest planted = submit(PhoneRequest::CreateProject{.name = "With a receipt"});
    database->setStoredField("request-" + planted.id.text(), "receipt", json::Bytes{'{', '}'});

    round();
    for (const PhoneRequest *r : {&unreadable, &planted}) {
        const auto refused = receiptOf(*r);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->outcome, PhoneReceipt::Outcome::rejected);
        EXPECT_EQ(refused->message, "Update Quillmere on both devices to sync your tasks.");
    }
    EXPECT_TRUE(service.inputs("create_board").empty()) << "nothing of it is applied";
    const auto applied = receiptOf(readable);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->outcome, PhoneReceipt::Outcome::applied);
    EXPECT_TRUE(companion->error().isNull());
    const int saves = database->calls(Call::save);
    round();
    EXPECT_EQ(database->calls(Call::save), saves) << "answered once";
}

TEST_F(Companion, ARequestWhoseReadingBreaksOffIsReadAgainAndAnsweredOnlyIfItKeepsBreaking)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    const auto created = [&](const std::string &name) {
        return std::ranges::count_if(service.inputs("create_board"),
                                     [&](const json::Value &in) { return in.value("name", std::string()) == name; });
    };

    // Broken off once: left pending, said, logged, and carried out by the next round.
    const PhoneRequest once = submit(PhoneRequest::CreateProject{.name = "Once"});
    database->cutDownloads("request-" + once.id.text(), 1);
    {
        const LogCapture log("quillmere.companion-host.sync");
        round();
        EXPECT_TRUE(std::ranges::any_of(
            log.lines(), [&](const QString &line) { return line.contains(QString::fromStdString(once.id.text())); }));
    }
    EXPECT_FALSE(receiptOf(once));
    EXPECT_EQ(created("Once"), 0);
    EXPECT_EQ(companion->error(), "The relay server’s reply broke off.") << "the server was reached";
    EXPECT_TRUE(companion->lastSync().isValid());
    round();
    const auto applied = receiptOf(once);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->outcome, PhoneReceipt::Outcome::applied);
    EXPECT_EQ(created("Once"), 1);

    // Broken off every time: answered as a record that does not read, after
    // as many rounds as a request that keeps failing is given, and never
    // carried out; the requests beside it are.
    const PhoneRequest always = submit(PhoneRequest::CreateProject{.name = "Always"});
    database->cutDownloads("request-" + always.id.text(), 1000);
    for (int i = 1; i <= PhoneCompanion::kFailuresBeforeAnswer; ++i) {
        SCOPED_TRACE(i);
        const PhoneRequest beside = submit(PhoneRequest::EditNotes{.taskID = "t1", .revision = 1, .notes = "n"});
        round();
        ASSERT_TRUE(receiptOf(beside));
        EXPECT_EQ(receiptOf(always).has_value(), i == PhoneCompanion::kFailuresBeforeAnswer);
    }
    const auto refused = receiptOf(always);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome, PhoneReceipt::Outcome::rejected);
    EXPECT_EQ(refused->message, "Update Quillmere on both devices to sync your tasks.");
    EXPECT_EQ(created("Always"), 0);

    // Alone in its rounds: the round that answers it publishes the snapshot
    // again, as a round that answers any request does.
    const PhoneRequest alone = submit(PhoneRequest::CreateProject{.name = "Alone"});
    database->cutDownloads("request-" + alone.id.text(), 1000);
    for (int i = 1; i <= PhoneCompanion::kFailuresBeforeAnswer; ++i) {
        SCOPED_TRACE(i);
        const std::size_t published = service.inputs("native_phone_snapshot").size();
        round();
        if (i == PhoneCompanion::kFailuresBeforeAnswer) {
            ASSERT_TRUE(receiptOf(alone));
            EXPECT_EQ(service.inputs("native_phone_snapshot").size(), published + 2);
        }
    }
}

TEST_F(Companion, ARequestWhoseRecordAlwaysBreaksOffHoldsNoOtherBack)
{
    // A relay whose every reading of one record breaks off, the document's
    // own as well as its file's: writing the answer reads it too.
    class Cutting : public ForwardingRelayDatabase
    {
    public:
        using ForwardingRelayDatabase::ForwardingRelayDatabase;
        std::string cut;
        int readings = 0;
        QCoro::Task<std::optional<pairwell::RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                                std::int64_t limit) override
        {
            if (name == cut) {
                ++readings;
                throw pairwell::RelayReplyCut();
            }
            co_return co_await ForwardingRelayDatabase::fetch(std::move(name), std::move(keys), limit);
        }
    };
    const auto relay = std::make_shared<Cutting>(database);
    companion = make(true, true, relay);
    scriptWorkspace(workspace({task("t1")}));
    round();
    const PhoneRequest stuck = submit(PhoneRequest::CreateProject{.name = "Stuck"});
    relay->cut = "request-" + stuck.id.text();
    // Read and left until its third round, answered from then on, and its
    // answer, left each time, given up after its third try for the session.
    for (int i = 1; i <= 2 * PhoneCompanion::kFailuresBeforeAnswer; ++i) {
        SCOPED_TRACE(i);
        const PhoneRequest beside = submit(PhoneRequest::EditNotes{.taskID = "t1", .revision = 1, .notes = "n"});
        const int readings = relay->readings;
        round();
        ASSERT_TRUE(receiptOf(beside)) << "the requests beside it are answered";
        EXPECT_TRUE(companion->lastSync().isValid());
        const bool answered =
            i >= PhoneCompanion::kFailuresBeforeAnswer && i < 2 * PhoneCompanion::kFailuresBeforeAnswer;
        EXPECT_EQ(relay->readings - readings, answered ? 2 : 1);
    }
    EXPECT_FALSE(receiptOf(stuck));
    EXPECT_TRUE(service.inputs("create_board").empty());
}

TEST_F(Companion, ARequestDatedAheadOfTheClockIsRefusedPastAMinute)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    const struct
    {
        const char *name;
        double ahead; // seconds
        bool carriedOut;
    } cases[] = {{"A minute ahead", 60, true}, {"Two minutes ahead", 120, false}, {"A day ahead", 24 * 3600, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PhoneRequest request =
            PhoneRequest::make(companion->identity().workspaceID, PhoneRequest::CreateProject{.name = c.name},
                               pairwell::Timestamp{clock->now().secondsSince2001 + c.ahead});
        await(phone.submit(request));
        round();
        const auto receipt = receiptOf(request);
        ASSERT_TRUE(receipt);
        const bool named = std::ranges::any_of(service.inputs("create_board"), [&](const json::Value &in) {
            return in.value("name", std::string()) == c.name;
        });
        EXPECT_EQ(named, c.carriedOut);
        if (c.carriedOut)
            continue;
        EXPECT_EQ(receipt->outcome, PhoneReceipt::Outcome::rejected);
        EXPECT_EQ(receipt->message, "This request is dated ahead of this computer’s clock. Check the date and time on "
                                    "both devices, then send it again.");
    }
}

TEST_F(Companion, ARequestRefusedForItsDateAheadIsRefusedAgainWhenACopyComesBack)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    constexpr double kDay = 24 * 3600;
    const pairwell::CompanionDate start = clock->now();
    const auto dated = [&](const std::string &name, double ahead) {
        const PhoneRequest r =
            PhoneRequest::make(companion->identity().workspaceID, PhoneRequest::CreateProject{.name = name},
                               pairwell::Timestamp{start.secondsSince2001 + ahead});
        await(phone.submit(r));
        return r;
    };
    const auto refusedAs = [&](const PhoneRequest &r, const std::string &message) {
        const auto receipt = receiptOf(r);
        return receipt && receipt->outcome == PhoneReceipt::Outcome::rejected && receipt->message == message;
    };
    const std::string datedAhead = "This request is dated ahead of this computer’s clock. Check the date and time on "
                                   "both devices, then send it again.";
    // The ids kept with the sync state.
    const auto kept = [&] {
        std::set<std::string> ids;
        const auto state = json::tryParse(readAll(file("phone-cloud.json")).toStdString());
        if (!state || !state->is_object())
            return ids;
        if (const auto list = state->find("refusedAheadRequests"); list != state->end())
            for (const auto &[id, until] : list->items())
                ids.insert(id);
        return ids;
    };

    const PhoneRequest soon = dated("Two days ahead", 2 * kDay);
    round();
    ASSERT_TRUE(refusedAs(soon, datedAhead));
    // More dated far ahead than are kept: each is refused, and those that
    // come due latest are let go of first, never the one due sooner.
    std::vector<PhoneRequest> far;
    for (std::size_t i = 0; i < PhoneCompanion::kRefusedAheadLimit; ++i)
        far.push_back(dated("A year ahead", 365 * kDay + double(i)));
    round();
    for (const PhoneRequest &r : far)
        ASSERT_TRUE(refusedAs(r, datedAhead));
    std::set<std::string> ids = kept();
    EXPECT_EQ(ids.size(), PhoneCompanion::kRefusedAheadLimit);
    EXPECT_TRUE(ids.contains(soon.id.text()));
    EXPECT_FALSE(ids.contains(far.back().id.text()));

    // Its record retired a day later, the computer restarted, and its date
    // come: a copy the relay kept is put back, and refused again.
    clock->at = start.addingSeconds(kDay + 60);
    round();
    ASSERT_FALSE(database->exists("request-" + soon.id.text()));
    companion = make();
    clock->at = start.addingSeconds(3 * kDay);
    EXPECT_FALSE(receiptOf(soon)) << "a new record";
    round();
    EXPECT_TRUE(refusedAs(soon, datedAhead));
    EXPECT_TRUE(service.inputs("create_board").empty()) << "none of them is carried out";

    // Once it would be refused anyway, it is let go of, and a copy put back
    // then is refused as too old.
    clock->at = start.addingSeconds(9 * kDay + 120);
    round();
    EXPECT_FALSE(kept().contains(soon.id.text()));
    EXPECT_FALSE(readAll(file("phone-cloud.json")).contains(QByteArray::fromStdString(soon.id.text())));
    EXPECT_FALSE(receiptOf(soon)) << "a new record";
    round();
    EXPECT_TRUE(refusedAs(soon, "This request is more than a week old. Send it again from your phone."));
    EXPECT_TRUE(service.inputs("create_board").empty());
}

TEST_F(Companion, AnAnswerThatCannotBeWrittenIsGivenUpAndHoldsNothingBack)
{
    // A relay that refuses every write to one record.
    class Refusing : public ForwardingRelayDatabase
    {
    public:
        using ForwardingRelayDatabase::ForwardingRelayDatabase;
        std::string refused;
        int refusals = 0;
        QCoro::Task<> save(pairwell::RelayRecord record) override
        {
            if (record.name == refused) {
                ++refusals;
                throw pairwell::RelayError(pairwell::RelayError::permissionFailure);
            }
            co_await ForwardingRelayDatabase::save(std::move(record));
        }
    };
    const auto relay = std::make_shared<Refusing>(database);
    companion = make(true, true, relay);
    scriptWorkspace(workspace({task("t1")}));
    round();
    const PhoneRequest stuck = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    relay->refused = "request-" + stuck.id.text();
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const PhoneRequest behind = submit(PhoneRequest::EditNotes{.taskID = "t1", .revision = 1, .notes = "n"});
        round();
        ASSERT_TRUE(receiptOf(behind)) << "the requests behind it are answered";
        EXPECT_EQ(relay->refusals, std::min(i, PhoneCompanion::kFailuresBeforeAnswer));
        EXPECT_TRUE(companion->lastSync().isValid());
        if (i <= PhoneCompanion::kFailuresBeforeAnswer)
            EXPECT_EQ(companion->error(), "The relay doesn’t allow this device to make that change.");
        else
            EXPECT_TRUE(companion->error().isNull()) << "given up for the session";
    }
    EXPECT_FALSE(receiptOf(stuck));
}

// A failure that is none of ours (a library's own exception) may carry
// paths or what a peer sent: the Settings line says only the general sentence.
TEST_F(Companion, AnUnexpectedFailureShowsTheGeneralSentenceNotItsText)
{
    class Throwing : public ForwardingRelayDatabase
    {
    public:
        using ForwardingRelayDatabase::ForwardingRelayDatabase;
        std::string refused;
        QCoro::Task<> save(pairwell::RelayRecord record) override
        {
            if (record.name == refused)
                throw std::runtime_error("/home/someone/.config \x1b[31m raw");
            co_await ForwardingRelayDatabase::save(std::move(record));
        }
    };
    const auto relay = std::make_shared<Throwing>(database);
    companion = make(true, true, relay);
    scriptWorkspace(workspace({task("t1")}));
    round();
    const PhoneRequest stuck = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    relay->refused = "request-" + stuck.id.text();
    const LogCapture log("quillmere.companion-host.sync");
    round();
    EXPECT_EQ(companion->error(), QString::fromUtf8(quillmere::kUnexpectedFailureMessage));
    EXPECT_FALSE(receiptOf(stuck));
    // The log says what failed, on one line, in the same words: never the
    // exception's own text, which may hold a path or a terminal's codes.
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(quillmere::kUnexpectedFailureMessage))) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\n') || line.contains(QChar(0x1B)) || line.contains(u"/home/someone"))
            << line.toStdString();
    }
}

TEST_F(Companion, AnAnsweredRequestIsRetiredADayLaterAlsoAfterARestart)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    const PhoneRequest create = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    const std::string name = "request-" + create.id.text();
    round();
    ASSERT_TRUE(receiptOf(create));
    EXPECT_TRUE(readAll(file("phone-cloud.json")).contains(QByteArray::fromStdString(create.id.text())))
        << "kept with the sync state";

    clock->at = clock->at.addingSeconds(PhoneCompanion::kRetireAfterSeconds - 60);
    round();
    EXPECT_TRUE(database->exists(name)) << "the phone may not have read its receipt yet";

    companion = make();
    clock->at = clock->at.addingSeconds(120);
    round();
    EXPECT_FALSE(database->exists(name));
    EXPECT_FALSE(readAll(file("phone-cloud.json")).contains(QByteArray::fromStdString(create.id.text())));
    EXPECT_TRUE(companion->error().isNull());

    // Sent again later, it is carried out under the same request key, which
    // the service answers from what it did the first time.
    EXPECT_FALSE(receiptOf(create)) << "a new record";
    round();
    const auto inputs = service.inputs("create_board");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].at("requestKey"), inputs[1].at("requestKey"));
    ASSERT_TRUE(receiptOf(create));
}

TEST_F(Companion, ARoundPastItsBudgetEndsSayingSoAndAnEndlessFeedHoldsNone)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    const QDateTime last = companion->lastSync();
    const PhoneRequest create = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    database->hold(Call::changes);
    const Started syncing(companion->sync(*service.service));
    ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::changes) > 0; }));
    clock->at = clock->at.addingSeconds(std::chrono::seconds(PhoneCompanion::kRoundBudget).count() + 1);
    database->release(Call::changes);
    ASSERT_FALSE(syncing.finish());
    EXPECT_EQ(companion->error(), "Syncing with the phone took too long. Quillmere will continue at the next sync.");
    EXPECT_FALSE(companion->syncing());
    EXPECT_EQ(companion->lastSync(), last);
    EXPECT_TRUE(service.inputs("create_board").empty());

    // A server whose feed always has more still lets the round end, and
    // what the phone sent is carried out.
    database->setFeedPageSize(5);
    database->setEndlessFeed(true);
    round();
    EXPECT_TRUE(companion->error().isNull());
    EXPECT_FALSE(companion->syncing());
    ASSERT_TRUE(receiptOf(create));
    EXPECT_EQ(service.inputs("create_board").size(), 1u);
}

TEST_F(Companion, TheRoundBudgetEndsACallInFlight)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    database->hold(Call::changes);
    const Started syncing(companion->sync(*service.service));
    ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::changes) > 0; }));
    // The server never answers: the budget alone ends the call.
    clock->at = clock->at.addingSeconds(std::chrono::seconds(PhoneCompanion::kRoundBudget).count() + 1);
    ASSERT_FALSE(syncing.finish());
    EXPECT_EQ(companion->error(), "Syncing with the phone took too long. Quillmere will continue at the next sync.");
    EXPECT_FALSE(companion->syncing());
    database->release(Call::changes);
    round();
    EXPECT_TRUE(companion->error().isNull()) << "the next round syncs";
}

TEST_F(Companion, ARequestSealedBeforeAKeyRotationIsRefusedWithTheLinkText)
{
    const pairwell::Uuid account = pairwell::Uuid::generate();
    const pairwell::RelayKey before{1, pairwell::crypto::SecretBytes(pairwell::crypto::randomBytes(32))};
    const pairwell::RelayKey after{2, pairwell::crypto::SecretBytes(pairwell::crypto::randomBytes(32))};
    const auto sealed = [&](std::vector<pairwell::RelayKey> keys, pairwell::SealedRelayDatabase::Role role) {
        return std::make_shared<pairwell::SealedRelayDatabase>(database, pairwell::RelaySeal(account, keys), role,
                                                               pairwell::CompanionCloud::processPrivateFolder());
    };
    pairwell::CompanionCloud oldLink(sealed({before}, pairwell::SealedRelayDatabase::Role::phone));
    pairwell::CompanionCloud newLink(sealed({after}, pairwell::SealedRelayDatabase::Role::phone));
    await(oldLink.prepare(await(oldLink.accountKey())));
    const auto rotated = sealed({after, before}, pairwell::SealedRelayDatabase::Role::computer);
    companion = make(true, true, rotated);
    const PhoneRequest r =
        PhoneRequest::make(companion->identity().workspaceID, PhoneRequest::CreateProject{.name = "From a leaked link"},
                           pairwell::Timestamp{clock->now().secondsSince2001});
    await(oldLink.submit(r));
    scriptWorkspace(workspace({task("t1")}));

    round();
    EXPECT_TRUE(companion->error().isNull()) << companion->error().toStdString();
    EXPECT_TRUE(service.inputs("create_board").empty()) << "nothing of it is carried out";
    await(rotated->resealComputerRecords());
    await(newLink.prepare(await(newLink.accountKey())));
    const auto refused = await(newLink.submit(r));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome, PhoneReceipt::Outcome::rejected);
    EXPECT_EQ(refused->message, "This phone needs the new relay link.");
}

namespace {

// Where each asset a save carries lies, and its mode.
class AssetFiles : public ForwardingRelayDatabase
{
public:
    using ForwardingRelayDatabase::ForwardingRelayDatabase;
    std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> seen;

    QCoro::Task<> save(pairwell::RelayRecord record) override
    {
        for (const auto &[key, value] : record.fields)
            if (const auto *asset = std::get_if<pairwell::RelayAsset>(&value); asset && asset->file)
                seen.emplace_back(asset->file->path(), std::filesystem::status(asset->file->path()).permissions());
        return ForwardingRelayDatabase::save(std::move(record));
    }
};

} // namespace

TEST_F(Companion, TheRelaysFilesPassThroughAPrivateFolderSweptAtStart)
{
    QTemporaryDir runtime;
    const auto files = std::make_shared<AssetFiles>(database);
    companion = make(true, true, files, runtime.path());
    const std::filesystem::path folder = relay::privateRelayFolder(profile.path(), runtime.path());
    std::filesystem::create_directories(folder);
    write(QString::fromStdString((folder / "left-by-a-crash").string()), "snapshot in clear");
    scriptWorkspace(workspace({task("t1")}));

    round();
    EXPECT_TRUE(companion->error().isNull()) << companion->error().toStdString();
    EXPECT_FALSE(std::filesystem::exists(folder / "left-by-a-crash"));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    ASSERT_FALSE(files->seen.empty()) << "the snapshot went out";
    for (const auto &[path, mode] : files->seen) {
        EXPECT_EQ(path.parent_path(), folder);
        EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// A phone paired with the companion's host session, on the test's relay.
struct PairedPhone
{
    std::shared_ptr<pairwell::CompanionCloud> cloud;
    std::unique_ptr<pairwell::CompanionDevicePairingSession> session;

    pairwell::Uuid deviceID() const { return session->grant()->deviceID; }
    // The receipt of `message`, when the computer sent one.
    std::optional<pairwell::CompanionPairedMessageReceipt> receipt(const pairwell::Uuid &workspace,
                                                                   const pairwell::CompanionPairedMessage &message)
    {
        const auto records = await(cloud->listControls(workspace, pairwell::CompanionControlKind::receipt, deviceID()));
        const pairwell::CompanionControlRecord *record = pairwell::pairing::withId(records, message.record.id);
        if (!record)
            return std::nullopt;
        return session->readMessageReceipt(*record, message);
    }
};

class PairedCompanion : public Companion
{
protected:
    PairedCompanion()
    {
        companion->setNearby(false); // the relay road only
        scriptWorkspace(workspace({task("t1")}));
        round();
    }

    PairedPhone pairPhone(const char *name)
    {
        PairedPhone p;
        p.cloud = std::make_shared<pairwell::CompanionCloud>(database);
        const std::string account = await(p.cloud->accountKey());
        await(p.cloud->prepare(account));
        p.session = std::make_unique<pairwell::CompanionDevicePairingSession>(
            p.cloud,
            pairwell::CompanionCredentialVault(pairwell::CompanionCredentialVault::Role::device,
                                               companion->identity().workspaceID, account,
                                               std::make_shared<pairwell::InMemoryCredentialStore>()),
            companion->identity().workspaceID, account,
            pairwell::CompanionDevicePairingSession::Options{.clock = clock, .resolver = nullptr});
        pairwell::CompanionHostPairingSession *host = companion->pairing();
        host->offer();
        await(p.session->request(*host->code(), name));
        await(host->refresh());
        EXPECT_TRUE(host->candidate());
        await(host->approve({pairwell::CompanionCommandScope::message, pairwell::CompanionCommandScope::answer,
                             pairwell::CompanionCommandScope::approve, pairwell::CompanionCommandScope::stop,
                             pairwell::CompanionCommandScope::readThread, pairwell::CompanionCommandScope::council}));
        await(p.session->refresh());
        EXPECT_TRUE(p.session->grant());
        return p;
    }

    Switches on{"1"};
};

TEST_F(PairedCompanion, AMessageThatKeepsFailingHoldsBackNoOtherDeviceNorTheCouncil)
{
    ASSERT_TRUE(companion->pairing());
    PairedPhone first = pairPhone("First phone");
    PairedPhone second = pairPhone("Second phone");
    ASSERT_TRUE(first.session->grant() && second.session->grant());
    const pairwell::Uuid workspace = companion->identity().workspaceID;

    int failures = 0;
    std::string stuckCode = "BOOM";
    service.script["native_accept_paired_message"] = [&](const json::Value &input) {
        if (input.value("text", std::string()) == "stuck") {
            if (stuckCode == "BOOM")
                ++failures;
            return failure(stuckCode, "Something broke.");
        }
        return data({{"revision", 9}});
    };
    const pairwell::CompanionPairedMessage stuck = first.session->prepareMessage("t1", "r1", 1, "stuck");
    await(first.cloud->sendControl(stuck.record));

    // Each round the other device's message and a council request still run.
    const auto roundWithOthers = [&] {
        const pairwell::CompanionPairedMessage other = second.session->prepareMessage("t1", "r1", 1, "go on");
        await(second.cloud->sendControl(other.record));
        await(first.cloud->sendControl(first.session->prepareCouncilRequest("t1", "latest", 1, {}).record));
        const std::size_t councils = service.inputs("native_paired_council").size();
        round();
        EXPECT_EQ(service.inputs("native_paired_council").size(), councils + 1) << "the council round ran";
        const auto answered = second.receipt(workspace, other);
        ASSERT_TRUE(answered) << "the other device's message was carried out";
        EXPECT_EQ(answered->outcome, pairwell::CompanionPairedMessageReceipt::Outcome::accepted);
    };

    roundWithOthers();
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(first.receipt(workspace, stuck)) << "waits for a later round";
    EXPECT_EQ(companion->error(), "Something broke.");
    EXPECT_TRUE(companion->lastSync().isValid());

    // A closed service ends the command round and is not counted.
    stuckCode = "SERVICE_CLOSED";
    round();
    EXPECT_FALSE(first.receipt(workspace, stuck));
    EXPECT_FALSE(companion->pairingError().isEmpty());

    stuckCode = "BOOM";
    roundWithOthers();
    EXPECT_EQ(failures, 2);
    EXPECT_FALSE(first.receipt(workspace, stuck));
    roundWithOthers();
    EXPECT_EQ(failures, 3);
    const auto given = first.receipt(workspace, stuck);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->outcome, pairwell::CompanionPairedMessageReceipt::Outcome::unavailable);
    EXPECT_FALSE(given->revision);
    round();
    EXPECT_EQ(failures, 3) << "answered once and for all";
}

TEST_F(PairedCompanion, EachSwitchGatesItsCommandsInTheRound)
{
    ASSERT_TRUE(companion->pairing());
    PairedPhone p = pairPhone("Phone");
    ASSERT_TRUE(p.session->grant());
    for (const char *m : {"native_accept_paired_message", "native_accept_paired_stop"})
        service.set(m, data({{"revision", 9}}));
    service.set("native_accept_paired_answer", data({{"outcome", "accepted"}, {"revision", 9}}));
    struct Row
    {
        const char *off; // the switch left unset, or none
        bool message, stop, council, answer, allow;
    };
    const Row rows[] = {
        {nullptr, true, true, true, true, true},
        {"QUILLMERE_PAIRED_STOP_PREVIEW", true, false, true, true, true},
        {"QUILLMERE_AGENT_COUNCIL_PREVIEW", true, true, false, true, true},
        {"QUILLMERE_PAIRED_COUNCIL_PREVIEW", true, true, false, true, true},
        {"QUILLMERE_PAIRED_QUESTIONS_PREVIEW", true, true, true, false, true},
        {"QUILLMERE_PAIRED_PERMISSIONS_PREVIEW", true, true, true, true, false},
        {"QUILLMERE_PAIRED_CONTROL_PREVIEW", false, false, false, false, false},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.off ? row.off : "all on");
        // Each row's commands name their own task, so that one left waiting
        // by an earlier row does not count here.
        const std::string taskID = "row-" + std::to_string(++n);
        const auto handled = [&](const char *method, bool permission = false) {
            const auto inputs = service.inputs(method);
            return std::ranges::any_of(inputs, [&](const json::Value &in) {
                return in.value("taskId", std::string()) == taskID && in.contains("allow") == permission;
            });
        };
        // An agent's question, and its request for permission, as the phone was shown them.
        pairwell::CompanionPairedQuestion question;
        question.taskID = taskID;
        question.runID = "r1";
        question.taskRevision = 1;
        question.requestID = "question-" + taskID;
        question.requestDigest = json::Bytes(32, 7);
        question.questions = {{.id = "q1", .text = "Which?", .multiple = false, .choices = {{"a", "A", ""}}}};
        pairwell::CompanionPairedQuestion permission = question;
        permission.requestID = "permission-" + taskID;
        permission.questions.clear();
        permission.permission = pairwell::CompanionPairedQuestion::Permission{.title = "Run ls", .details = "ls"};

        await(p.cloud->sendControl(p.session->prepareMessage(taskID, "r1", 1, "hi").record));
        await(p.cloud->sendControl(p.session->prepareStop(taskID, "r1", 1).record));
        await(p.cloud->sendControl(p.session->prepareCouncilRequest(taskID, "latest", 1, {}).record));
        await(p.cloud->sendControl(p.session->prepareAnswer(question, {{"q1", {"a"}}}, std::nullopt).record));
        await(p.cloud->sendControl(p.session->prepareAnswer(permission, {}, true).record));
        if (row.off)
            qunsetenv(row.off);
        round();
        if (row.off)
            qputenv(row.off, "1");
        EXPECT_EQ(handled("native_accept_paired_message"), row.message);
        EXPECT_EQ(handled("native_accept_paired_stop"), row.stop);
        EXPECT_EQ(handled("native_paired_council"), row.council);
        EXPECT_EQ(handled("native_accept_paired_answer"), row.answer);
        EXPECT_EQ(handled("native_accept_paired_answer", true), row.allow);
    }
}

TEST_F(Companion, AWeekOldRequestIsRefused)
{
    scriptWorkspace(workspace({task("t1")}));
    round();
    const PhoneRequest old = submit(PhoneRequest::CreateProject{.name = "Inbox"});
    clock->at = clock->at.addingSeconds(7 * 24 * 3600 + 1);
    round();
    const auto receipt = receiptOf(old);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, PhoneReceipt::Outcome::rejected);
    EXPECT_EQ(receipt->message, "This request is more than a week old. Send it again from your phone.");
    EXPECT_TRUE(service.inputs("create_board").empty());
}

json::Value fileOf(const std::string &id, const std::string &taskId, const QByteArray &bytes)
{
    return {{"id", id},
            {"taskId", taskId},
            {"name", id + ".txt"},
            {"contentType", "text/plain"},
            {"byteCount", bytes.size()},
            {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()},
            {"createdAt", "2025-03-01T09:00:00.000Z"}};
}

TEST_F(Companion, FilesAreUploadedOnceAndALostOneIsSkipped)
{
    std::map<std::string, QByteArray> contents;
    json::Value list = json::Value::array();
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "F000000" + std::to_string(i) + "-0000-4000-8000-000000000000";
        contents[id] = QByteArray("file ") + QByteArray::number(i);
        list.push_back(fileOf(id, "t1", contents[id]));
    }
    const std::string third = list[2]["id"];
    scriptWorkspace(workspace({task("t1")}), {{"t1", list}});
    std::string failing;
    std::string failCode = "SERVICE_TIMEOUT";
    service.script["read_task_file"] = [&](const json::Value &input) {
        const std::string id = input["fileId"];
        if (id == failing)
            return failure(failCode, "No file.");
        return data({{"base64", contents[id].toBase64().toStdString()}});
    };

    // A failure that passes by itself ends the step: the files before it
    // stay recorded, the rest are tried again.
    failing = third;
    round();
    EXPECT_EQ(service.inputs("read_task_file").size(), 3u);
    EXPECT_FALSE(companion->error().isNull());
    service.calls.clear();
    failing.clear();
    round();
    EXPECT_EQ(service.inputs("read_task_file").size(), 3u) << "the third and the two after it";
    service.calls.clear();
    round();
    EXPECT_TRUE(service.inputs("read_task_file").empty()) << "every version uploaded once";

    // A file that is gone is skipped for the session, and the round goes on.
    contents[third] = "changed";
    list[2] = fileOf(third, "t1", contents[third]);
    scriptWorkspace(workspace({task("t1")}), {{"t1", list}});
    failing = third;
    failCode = "NOT_FOUND";
    service.calls.clear();
    round();
    EXPECT_EQ(service.inputs("read_task_file").size(), 1u);
    EXPECT_EQ(companion->error(), "No file.");
    EXPECT_TRUE(companion->lastSync().isValid());
    service.calls.clear();
    round();
    EXPECT_TRUE(service.inputs("read_task_file").empty()) << "not read again this session";

    // A file whose bytes do not match its listing is skipped the same way.
    list[3]["sha256"] = std::string(64, 'a');
    scriptWorkspace(workspace({task("t1")}), {{"t1", list}});
    failing.clear();
    service.calls.clear();
    round();
    EXPECT_EQ(service.inputs("read_task_file").size(), 1u);
    EXPECT_TRUE(companion->lastSync().isValid());
    service.calls.clear();
    round();
    EXPECT_TRUE(service.inputs("read_task_file").empty());
}

} // namespace
} // namespace quillmere::test
