// The setup operations against a real CouchDB-protocol server (label relay):
// set up, phones, rotation, two relays on one server.

#include "pairwell/companion/cloud/RelayContract.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "platform/relay/ConfiguredRelayDatabase.h"
#include "platform/relay/RelaySetup.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"
#include "tests/platform/relay/PouchServer.h"

using namespace pairwell;
using namespace quillmere;
using namespace quillmere::test;

namespace {

class RelaySetupOnServer : public ::testing::Test
{
protected:
    PouchServer &server = PouchServer::instance();
    QTemporaryDir settingsFolder;
    InMemoryCredentialStore keyring;
    relay::RelayAccountStore store{settingsFolder.filePath("Quillmere.ini"), keyring, false,
                                   settingsFolder.filePath("policy.ini")};
    relay::RelaySetup setup{store, server.temporaryFolder()};
};

// The cloud bound to the account it finds.
void bindCloud(CompanionCloud &cloud)
{
    await(cloud.prepare(await(cloud.accountKey())));
}

} // namespace

TEST_F(RelaySetupOnServer, SetsUpAddsAndRemovesPhonesAndRotatesTheKey)
{
    const std::string database = "relay-setup-" + Uuid::generate().text().substr(0, 8);
    std::string lower;
    for (const char c : database)
        lower += static_cast<char>(std::tolower(c));
    const relay::RelayAccountSettings settings = await(setup.setUp(server.url(), lower, server.administrator()));
    EXPECT_EQ(store.settings(), settings);
    EXPECT_EQ(keyring.items().size(), 1u) << "the key and password live in the keyring only";

    const auto configured = std::make_shared<relay::ConfiguredRelayDatabase>(store, server.temporaryFolder());
    CompanionCloud computer(configured);
    bindCloud(computer);
    const Uuid workspace = Uuid::generate();
    PhoneSnapshot snapshot;
    snapshot.workspaceID = workspace;
    await(computer.publish(snapshot));

    const relay::RelayLink link = await(setup.addPhone(server.administrator()));
    EXPECT_EQ(relay::parseRelayLink(relay::encodeRelayLink(link)), link);
    const auto phoneDatabase =
        std::make_shared<SealedRelayDatabase>(server.connect(link.database, link.user, link.password),
                                              RelaySeal(link.account, {RelayKey{link.generation, link.key}}),
                                              SealedRelayDatabase::Role::phone, server.temporaryFolder());
    CompanionCloud phone(phoneDatabase);
    bindCloud(phone);
    EXPECT_EQ(phone.boundAccount(), computer.boundAccount());
    EXPECT_TRUE(std::holds_alternative<CompanionSnapshotUpdate::Updated>(await(phone.snapshot(std::nullopt)).value));

    // The phones are listed, each with when it was made, and removed by choice.
    const auto before = CompanionDate::now().addingSeconds(-60);
    const auto phones = await(setup.listPhones(server.administrator()));
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(phones.front().name, link.user);
    ASSERT_TRUE(phones.front().createdAt);
    EXPECT_GT(*phones.front().createdAt, before);
    for (const std::string &notAPhone : {settings.user, std::string(PouchServer::kPhone)})
        EXPECT_THROW(await(setup.removePhone(server.administrator(), notAPhone)), relay::RelaySetupError)
            << notAPhone << ": the computer's own user, or a user of another database";
    await(setup.removePhone(server.administrator(), link.user));
    EXPECT_EQ(relayCode(phone.accountKey()), RelayError::notAuthenticated);
    EXPECT_TRUE(await(setup.listPhones(server.administrator())).empty());

    await(setup.rotateKey());
    EXPECT_EQ(store.settings()->generation, 2u);
    EXPECT_EQ(await(computer.accountKey()), *computer.boundAccount()) << "rotating the key keeps the account";
    bindCloud(computer);
    await(computer.publish(snapshot));

    const auto results = await(setup.check(server.administrator()), 120000);
    ASSERT_EQ(results.size(), 11u);
    for (const RelayContractCheck &check : results)
        EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
}

TEST_F(RelaySetupOnServer, TwoRelaysOnOneServerLetInOnlyTheirOwnUsers)
{
    QTemporaryDir otherFolder;
    InMemoryCredentialStore otherKeyring;
    relay::RelayAccountStore otherStore{otherFolder.filePath("Quillmere.ini"), otherKeyring, false,
                                        otherFolder.filePath("policy.ini")};
    relay::RelaySetup other{otherStore, server.temporaryFolder()};
    const std::string suffix = Uuid::generate().text().substr(0, 8);
    std::string a = "relay-a-" + suffix, b = "relay-b-" + suffix;
    for (std::string *name : {&a, &b})
        for (char &c : *name)
            c = static_cast<char>(std::tolower(c));
    const auto mine = await(setup.setUp(server.url(), a, server.administrator()));
    await(other.setUp(server.url(), b, server.administrator()));
    const relay::RelayLink theirPhone = await(other.addPhone(server.administrator()));
    relay::RelaySecrets theirSecrets;
    ASSERT_EQ(otherStore.readSecrets(otherStore.settings()->account, theirSecrets),
              relay::RelayAccountStore::SecretsState::available);
    const std::vector<std::string> zone{"zone"};
    for (const auto &[user, password] : {std::pair{theirPhone.user, theirPhone.password},
                                         std::pair{otherStore.settings()->user, theirSecrets.password}}) {
        const auto intruder = server.connect(mine.database, user, password);
        // 401 from the servers for one who is no member.
        EXPECT_EQ(relayCode(intruder->fetch("zone-meta", zone, 0)), RelayError::notAuthenticated) << user;
    }
    const auto theirs = server.connect(b, theirPhone.user, theirPhone.password);
    EXPECT_TRUE(await(theirs->fetch("zone-meta", zone, 0))) << "each is let into its own relay";
}

TEST_F(RelaySetupOnServer, ARotationThatStopsHalfWayLocksNobodyOut)
{
    const std::string database = "relay-rotate-" + Uuid::generate().text().substr(0, 8);
    std::string lower;
    for (const char c : database)
        lower += static_cast<char>(std::tolower(c));
    await(setup.setUp(server.url(), lower, server.administrator()));
    const auto configured = std::make_shared<relay::ConfiguredRelayDatabase>(store, server.temporaryFolder());
    CompanionCloud computer(configured);
    bindCloud(computer);
    PhoneSnapshot snapshot;
    snapshot.workspaceID = Uuid::generate();
    await(computer.publish(snapshot));
    const auto readsTheSnapshot = [&] {
        CompanionCloud again(std::make_shared<relay::ConfiguredRelayDatabase>(store, server.temporaryFolder()));
        bindCloud(again);
        return std::holds_alternative<CompanionSnapshotUpdate::Updated>(await(again.snapshot(std::nullopt)).value);
    };

    // The keyring refuses the new key: nothing was sealed with it.
    keyring.failNext(InMemoryCredentialStore::Call::update, CompanionCredentialStore::kNotAvailable);
    EXPECT_THROW(await(setup.rotateKey()), relay::RelayAccountError);
    EXPECT_EQ(store.settings()->generation, 1u);
    EXPECT_TRUE(readsTheSnapshot()) << "the zone record and the snapshot still open";

    // The app quit once the new key was kept, before anything was sealed
    // again: the next rotation seals under that key first, so the one after
    // it, which keeps only one key before it, still opens everything.
    relay::RelayAccountSettings settings = *store.settings();
    relay::RelaySecrets secrets;
    ASSERT_EQ(store.readSecrets(settings.account, secrets), relay::RelayAccountStore::SecretsState::available);
    const relay::RelaySecrets kept{.key = crypto::SecretBytes(crypto::randomBytes(32)),
                                   .previous = RelayKey{settings.generation, secrets.key},
                                   .password = secrets.password};
    settings.generation = 2;
    store.save(settings, kept);
    EXPECT_TRUE(readsTheSnapshot());
    await(setup.rotateKey());
    EXPECT_EQ(store.settings()->generation, 3u);
    EXPECT_TRUE(readsTheSnapshot()) << "nothing is left under the first key";
    EXPECT_EQ(await(setup.repair()), 0);
}
