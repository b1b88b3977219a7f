// Both ends' pairing state in the real Secret Service (label keychain): saved
// by the pairing, read back by new sessions, and gone once forgotten.

#include "platform/keychain/SecretServiceCredentialStore.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"

using namespace pairingtest;

using PairingInTheKeyring = PairingFixture;

TEST_F(PairingInTheKeyring, BothEndsKeepTheirPairingInTheSecretService)
{
    // The test fills the keyring it finds: never the user's own.
    if (qgetenv("QUILLMERE_PRIVATE_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session that test.sh starts";
    const auto keyring = std::make_shared<quillmere::platform::SecretServiceCredentialStore>();
    const CompanionCredentialVault hostVault(CompanionCredentialVault::Role::host, workspace, account, keyring);
    const CompanionCredentialVault phoneVault(CompanionCredentialVault::Role::device, workspace, account, keyring);
    const auto hostIn = [&] {
        return std::make_unique<CompanionHostPairingSession>(computer.cloud, hostVault, workspace, account,
                                                             CompanionHostPairingSession::Options{.clock = clock});
    };
    const auto phoneIn = [&] {
        return std::make_unique<CompanionDevicePairingSession>(phoneRelay.cloud, phoneVault, workspace, account,
                                                               CompanionDevicePairingSession::Options{.clock = clock});
    };
    host = hostIn();
    phone = phoneIn();
    pair({Scope::message, Scope::answer});

    const auto hostAgain = hostIn();
    ASSERT_EQ(hostAgain->devices().size(), 1u);
    EXPECT_EQ(hostAgain->devices().front().grant, *phone->grant());
    EXPECT_EQ(hostAgain->hostPublicKey(), host->hostPublicKey());
    EXPECT_EQ(phoneIn()->grant(), phone->grant());
    EXPECT_TRUE(phoneIn()->canAnswerQuestions());

    phone->forgetPairing();
    EXPECT_FALSE(phoneIn()->grant());
    EXPECT_NO_THROW(phone->forgetPairing()) << "a missing item counts as forgotten";
    hostVault.remove();
}
