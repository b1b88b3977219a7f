#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "platform/relay/ConfiguredRelayDatabase.h"
#include "platform/relay/RelayAccountWatcher.h"
#include "platform/relay/RelaySetup.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

#include <csignal>
#include <sys/resource.h>

using namespace pairwell;
using namespace quillmere::relay;
using namespace quillmere::test;
using Code = CompanionCloudError::Code;

namespace {

class RelayAccount : public ::testing::Test
{
protected:
    RelayAccountSettings settings() const
    {
        return {.backend = "couchdb",
                .server = "http://127.0.0.1:1",
                .database = "quillmere-relay",
                .user = "quillmere-computer-1",
                .account = account,
                .generation = 1,
                .certificatePin = std::nullopt};
    }
    RelaySecrets secrets() const
    {
        return {.key = crypto::SecretBytes(crypto::Bytes(32, 1)), .previous = std::nullopt, .password = "pw"};
    }

    QTemporaryDir folder;
    InMemoryCredentialStore keyring;
    RelayAccountStore store{folder.filePath("Quillmere.ini"), keyring, false, folder.filePath("policy.ini")};
    Uuid account = Uuid::generate();
};

} // namespace

TEST_F(RelayAccount, ReportsEachStateOfTheAccount)
{
    const auto database = std::make_shared<ConfiguredRelayDatabase>(store, folder.path().toStdString());
    CompanionCloud cloud(database);
    EXPECT_EQ(cloudError(cloud.accountKey()), Code::noAccount) << "nothing set up";

    store.save(settings(), secrets());
    keyring.failNext(InMemoryCredentialStore::Call::read, CompanionCredentialStore::kInteractionNotAllowed);
    EXPECT_EQ(cloudError(cloud.accountKey()), Code::accountUnavailable) << "a locked keyring";

    keyring.failNext(InMemoryCredentialStore::Call::read, CompanionCredentialStore::kItemNotFound);
    EXPECT_EQ(cloudError(cloud.accountKey()), Code::noAccount) << "the key was lost";

    QSettings(folder.filePath("policy.ini"), QSettings::IniFormat).setValue("Relay/disabled", true);
    EXPECT_EQ(cloudError(cloud.accountKey()), Code::accountRestricted);
    QSettings(folder.filePath("policy.ini"), QSettings::IniFormat).setValue("Relay/disabled", false);

    EXPECT_EQ(relayCode(cloud.accountKey()), RelayError::networkFailure) << "set up, and the server is away";

    RelayAccountSettings other = settings();
    other.backend = "elsewhere";
    store.save(other, secrets());
    EXPECT_EQ(cloudError(cloud.accountKey()), Code::missingCapability);
}

TEST_F(RelayAccount, KeepsSecretsInTheKeyringOnly)
{
    RelaySecrets withPrevious = secrets();
    withPrevious.previous = RelayKey{1, crypto::SecretBytes(crypto::Bytes(32, 9))};
    RelayAccountSettings rotated = settings();
    rotated.generation = 2;
    store.save(rotated, withPrevious);
    EXPECT_EQ(store.settings(), rotated);
    RelaySecrets read;
    ASSERT_EQ(store.readSecrets(account, read), RelayAccountStore::SecretsState::available);
    EXPECT_EQ(read.password, "pw");
    ASSERT_TRUE(read.previous);
    EXPECT_EQ(read.previous->generation, 1u);
    QFile file(folder.filePath("Quillmere.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    EXPECT_FALSE(ini.contains("pw")) << ini.constData();
    EXPECT_FALSE(ini.contains(QByteArray(32, 1).toBase64()));

    keyring.failNext(InMemoryCredentialStore::Call::update, CompanionCredentialStore::kNotAvailable);
    RelayAccountSettings moved = rotated;
    moved.server = "https://moved.example";
    EXPECT_THROW(store.save(moved, withPrevious), RelayAccountError);
    EXPECT_EQ(store.settings(), rotated) << "settings stay with the secrets they belong to";

    RelayAccountStore development(folder.filePath("Quillmere.ini"), keyring, true, folder.filePath("policy.ini"));
    EXPECT_FALSE(development.settings()) << "a development preview never uses the user's relay";
}

TEST_F(RelayAccount, AKeyThatReachesTheKeyringAfterItsTimeOutLocksNobodyOut)
{
    // A keyring that keeps the write but answers after the time-out.
    class Late : public CompanionCredentialStore
    {
    public:
        explicit Late(InMemoryCredentialStore &inner) : inner(inner) {}
        InMemoryCredentialStore &inner;
        bool late = false;
        ReadResult read(std::string_view service, std::string_view account) override
        {
            return inner.read(service, account);
        }
        std::int32_t update(std::string_view service, std::string_view account, std::string_view data) override
        {
            const std::int32_t status = inner.update(service, account, data);
            return late ? kNotAvailable : status;
        }
        std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override
        {
            return inner.add(service, account, data);
        }
        std::int32_t remove(std::string_view service, std::string_view account) override
        {
            return inner.remove(service, account);
        }
    };
    Late late(keyring);
    RelayAccountStore lateStore(folder.filePath("Quillmere.ini"), late, false, folder.filePath("policy.ini"));
    lateStore.save(settings(), secrets());
    const RelaySealPlace place{"QuillmereZone", "zone-meta", "zone"};
    const json::Bytes sealedBefore = sealOf(settings(), secrets()).seal(place, crypto::view("zone"));

    RelayAccountSettings rotated = settings();
    rotated.generation = 2;
    const RelaySecrets next{
        .key = crypto::SecretBytes(crypto::Bytes(32, 2)), .previous = RelayKey{1, secrets().key}, .password = "pw"};
    late.late = true;
    EXPECT_THROW(lateStore.save(rotated, next), RelayAccountError);
    ASSERT_EQ(lateStore.settings(), settings()) << "the settings file keeps the generation before";
    RelaySecrets read;
    ASSERT_EQ(lateStore.readSecrets(account, read), RelayAccountStore::SecretsState::available);
    const RelaySeal seal = sealOf(*lateStore.settings(), read);
    EXPECT_EQ(seal.generation(), 2u) << "the new key is taken at its own generation";
    EXPECT_TRUE(seal.open(place, sealedBefore)) << "and the previous key still opens what it sealed";
}

TEST_F(RelayAccount, SaysSoWhenTheSettingsFileCannotBeWritten)
{
    QFile blocker(folder.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RelayAccountStore blocked(folder.filePath("not-a-folder/Quillmere.ini"), keyring, false,
                              folder.filePath("policy.ini"));
    try {
        blocked.save(settings(), secrets());
        ADD_FAILURE() << "saved where no file can be";
    } catch (const RelayAccountError &e) {
        EXPECT_EQ(e.description(), "Quillmere couldn’t save the relay settings.");
    }

    // Forgetting that cannot write the file says so, and can be tried again.
    // No file may grow while it runs (even root's writes fail so); another
    // group leaves it something to write.
    store.save(settings(), secrets());
    QSettings(folder.filePath("Quillmere.ini"), QSettings::IniFormat).setValue("Other/kept", true);
    {
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit none = before;
        none.rlim_cur = 0;
        const auto signal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
        std::optional<std::string> failed;
        try {
            store.forget();
        } catch (const RelayAccountError &e) {
            failed = e.description();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signal);
        EXPECT_EQ(failed, "Quillmere couldn’t save the relay settings.");
    }
    QFile ini(folder.filePath("Quillmere.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains(QByteArray::fromStdString(account.text()))) << "still on the disk";
    store.forget();
    EXPECT_FALSE(store.settings());
}

TEST_F(RelayAccount, ASavedPinThatDoesNotReadIsAnErrorAndNothingConnects)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        ++connections;
        delete server.nextPendingConnection();
    });
    RelayAccountSettings pinned = settings();
    pinned.server = "http://127.0.0.1:" + std::to_string(server.serverPort());
    pinned.certificatePin = crypto::sha256(crypto::view("leaf"));
    store.save(pinned, secrets());
    const auto database = std::make_shared<ConfiguredRelayDatabase>(store, folder.path().toStdString());
    CompanionCloud cloud(database);
    EXPECT_EQ(relayCode(cloud.accountKey()), RelayError::networkFailure) << "reached under the pin that reads";
    ASSERT_TRUE(waitUntil([&] { return connections > 0; }));
    drainEvents();
    const int reached = connections;

    const std::string saved = storedPinText(*pinned.certificatePin);
    std::string upper = saved;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    struct Row
    {
        std::string pin;
        // Written as the file's line itself, as a hand or a damaged disk
        // leaves it, rather than through the settings' writer.
        bool raw = false;
    };
    const Row unreadable[] = {
        {upper},
        {certificatePinText(*pinned.certificatePin)},
        {saved.substr(1)},
        {saved.substr(1) + "g"},
        {"not a pin"},
        {saved + ", x", true}, // a comma makes the value a list
        {"@Invalid()", true},
        {"", true},
    };
    const std::string sentence = "The saved certificate pin can’t be read.";
    RelaySetup setup(store, folder.path().toStdString());
    for (const auto &[pin, raw] : unreadable) {
        SCOPED_TRACE(pin);
        if (raw) {
            QFile ini(folder.filePath("Quillmere.ini"));
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(ini.readAll());
            ini.close();
            static const QRegularExpression line(QStringLiteral("^certificatePin=.*$"),
                                                 QRegularExpression::MultilineOption);
            ASSERT_TRUE(text.contains(line));
            text.replace(line, QStringLiteral("certificatePin=") + QString::fromStdString(pin));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(text.toUtf8());
        } else {
            QSettings(folder.filePath("Quillmere.ini"), QSettings::IniFormat)
                .setValue("Relay/certificatePin", QString::fromStdString(pin));
        }
        try {
            store.settings();
            ADD_FAILURE() << "read as no pin";
        } catch (const RelayAccountError &e) {
            EXPECT_EQ(e.description(), sentence);
        }
        const auto account = store.settingsWithoutPin();
        ASSERT_TRUE(account);
        EXPECT_EQ(account->account, this->account) << "the account is still named";
        for (auto failed : {failure<RelayAccountError>(cloud.accountKey()),
                            failure<RelayAccountError>(setup.rotateKey()), failure<RelayAccountError>(setup.repair())})
            EXPECT_TRUE(failed && failed->description() == sentence);
        EXPECT_EQ(cloudError(database->fetch("workspace", {}, 0)), Code::noAccount)
            << "the relay reached under the last pin is gone";
    }
    drainEvents();
    EXPECT_EQ(connections, reached) << "nothing connected after the pin stopped reading";
}

TEST_F(RelayAccount, ForgettingKeepsTheSettingsWhileTheKeyringKeepsTheSecrets)
{
    store.save(settings(), secrets());
    keyring.failNext(InMemoryCredentialStore::Call::remove, CompanionCredentialStore::kNotAvailable);
    EXPECT_THROW(store.forget(), RelayAccountError);
    EXPECT_EQ(store.settings(), settings()) << "kept, so that forgetting can be tried again";
    RelaySecrets read;
    EXPECT_EQ(store.readSecrets(account, read), RelayAccountStore::SecretsState::available);

    store.forget();
    EXPECT_FALSE(store.settings());
    EXPECT_EQ(store.readSecrets(account, read), RelayAccountStore::SecretsState::missing);

    // Secrets already gone from the keyring: the settings go all the same.
    store.save(settings(), secrets());
    keyring.remove("Quillmere Relay", account.text());
    store.forget();
    EXPECT_FALSE(store.settings());
}

TEST_F(RelayAccount, WatcherTellsAChangedAccountFromAnotherProcess)
{
    store.save(settings(), secrets());
    RelayAccountWatcher watcher(store);
    QSignalSpy changed(&watcher, &RelayAccountWatcher::accountChanged);

    RelayAccountSettings pinned = settings();
    pinned.certificatePin = crypto::sha256(crypto::view("leaf"));
    store.save(pinned, secrets());
    watcher.recheck();
    EXPECT_EQ(changed.count(), 0) << "a new pin serves the same account";

    // Another process moves the relay to another database.
    {
        QSettings other(folder.filePath("Quillmere.ini"), QSettings::IniFormat);
        other.setValue("Relay/database", "another-relay");
    }
    EXPECT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    watcher.recheck();
    EXPECT_EQ(changed.count(), 1);
}

TEST(CertificatePin, ReadsWhatOpensslPrintsAndWritesItBack)
{
    std::string pairs;
    for (int i = 0; i < 32; ++i)
        pairs += (i ? ":" : "") + std::string(i % 2 ? "0F" : "A1");
    std::string bare;
    for (const char c : pairs)
        if (c != ':')
            bare += static_cast<char>(std::tolower(c));
    const auto pin = parseCertificatePin("sha256 Fingerprint=" + pairs + "\n");
    ASSERT_TRUE(pin);
    EXPECT_EQ(certificatePinText(*pin), pairs);
    for (const std::string &same : {"SHA256 Fingerprint=" + pairs, pairs, bare, " " + bare + " "})
        EXPECT_EQ(parseCertificatePin(same), pin) << same;
    for (const std::string &refused :
         {std::string(), bare.substr(2), bare + "ab", bare.substr(1) + "g", std::string("sha1 Fingerprint=AB:CD")})
        EXPECT_FALSE(parseCertificatePin(refused)) << refused;
}
