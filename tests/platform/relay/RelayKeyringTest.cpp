// The relay account's secrets in the real Secret Service (label keychain).

#include "platform/keychain/SecretServiceCredentialStore.h"
#include "platform/relay/RelayAccount.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pairwell;
using namespace quillmere::relay;

TEST(RelayKeyring, KeepsTheRelayKeyAndPasswordInTheSecretService)
{
    // The test fills the keyring it finds: never the user's own.
    if (qgetenv("QUILLMERE_PRIVATE_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session that test.sh starts";
    QTemporaryDir folder;
    quillmere::platform::SecretServiceCredentialStore keyring;
    RelayAccountStore store(folder.filePath("Quillmere.ini"), keyring, false, folder.filePath("policy.ini"));
    const RelayAccountSettings settings{.backend = "couchdb",
                                        .server = "https://relay.example",
                                        .database = "quillmere-relay",
                                        .user = "quillmere-computer-1",
                                        .account = Uuid::generate(),
                                        .generation = 2,
                                        .certificatePin = std::nullopt};
    const std::string password = "secret-password-" + Uuid::generate().text();
    store.save(settings, {.key = crypto::SecretBytes(crypto::Bytes(32, 5)),
                          .previous = RelayKey{1, crypto::SecretBytes(crypto::Bytes(32, 4))},
                          .password = password});

    RelaySecrets read;
    ASSERT_EQ(store.readSecrets(settings.account, read), RelayAccountStore::SecretsState::available);
    EXPECT_EQ(read.password, password);
    EXPECT_EQ(read.key.bytes(), crypto::Bytes(32, 5));
    ASSERT_TRUE(read.previous);
    EXPECT_EQ(read.previous->generation, 1u);
    QFile ini(folder.filePath("Quillmere.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(QByteArray::fromStdString(password)));

    store.forget();
    EXPECT_FALSE(store.settings());
    EXPECT_EQ(store.readSecrets(settings.account, read), RelayAccountStore::SecretsState::missing);
}
