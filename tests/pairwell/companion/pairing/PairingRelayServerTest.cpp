// The main road once more against PouchDB Server on loopback (label relay):
// pairing, one command and its receipt, and revocation, each end on its own
// user of one relay database, on the real clock.

#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"
#include "tests/platform/relay/PouchServer.h"

using namespace pairingtest;

namespace {

class PairingOverPouchServer : public ::testing::Test
{
protected:
    PairingOverPouchServer()
    {
        computer->setRecipients([this](const Uuid &device) { return host.relayUserOf(device); });
    }

    std::shared_ptr<CompanionCloud> cloud(const char *user, const char *password, SealedRelayDatabase::Role role)
    {
        auto made = std::make_shared<CompanionCloud>(std::make_shared<SealedRelayDatabase>(
            server.connect(database, user, password), RelaySeal(relayAccount, {key}), role, server.temporaryFolder()));
        await(made->prepare(await(made->accountKey())));
        return made;
    }

    PouchServer &server = PouchServer::instance();
    std::string database = server.newDatabase();
    Uuid relayAccount = Uuid::generate();
    RelayKey key{1, crypto::SecretBytes(crypto::randomBytes(32))};
    std::shared_ptr<CompanionCloud> computer =
        cloud(PouchServer::kComputer, PouchServer::kComputerPassword, SealedRelayDatabase::Role::computer);
    std::shared_ptr<CompanionCloud> phoneCloud =
        cloud(PouchServer::kPhone, PouchServer::kPhonePassword, SealedRelayDatabase::Role::phone);
    std::string account = await(computer->accountKey());
    Uuid workspace = Uuid::generate();
    CompanionHostPairingSession host{computer,
                                     CompanionCredentialVault(CompanionCredentialVault::Role::host, workspace, account,
                                                              std::make_shared<InMemoryCredentialStore>()),
                                     workspace,
                                     account,
                                     {}};
    CompanionDevicePairingSession phone{phoneCloud,
                                        CompanionCredentialVault(CompanionCredentialVault::Role::device, workspace,
                                                                 account, std::make_shared<InMemoryCredentialStore>()),
                                        workspace,
                                        account,
                                        {}};
};

} // namespace

TEST_F(PairingOverPouchServer, PairsCarriesACommandAndRevokes)
{
    host.offer();
    await(phone.request(*host.code(), "Ada’s phone"));
    await(host.refresh());
    ASSERT_TRUE(host.candidate());
    ASSERT_TRUE(host.verificationCode());
    EXPECT_EQ(host.verificationCode(), phone.verificationCode());
    await(host.approve({Scope::message, Scope::stop}));
    await(phone.refresh());
    ASSERT_TRUE(phone.grant());
    EXPECT_EQ(*phone.grant(), host.devices().front().grant);
    EXPECT_TRUE(phone.canStopRuns());
    EXPECT_FALSE(phone.canUseCouncil());

    const CompanionPairedMessage message = phone.prepareMessage("task-1", "run-1", 3, "Over the server");
    await(phoneCloud->sendControl(message.record));
    std::vector<std::string> applied;
    await(host.receiveMessages(
        {}, {}, [&](CompanionAuthenticatedMessage m) -> QCoro::Task<std::optional<CompanionPairedMessageReceipt>> {
            applied.push_back(m.text);
            co_return CompanionPairedMessageReceipt::answering(m, CompanionPairedMessageReceipt::Outcome::accepted, 4);
        }));
    EXPECT_EQ(applied, std::vector<std::string>{"Over the server"});
    const auto receipts =
        await(phoneCloud->listControls(workspace, CompanionControlKind::receipt, phone.grant()->deviceID));
    const CompanionControlRecord *receipt = pairing::withId(receipts, message.record.id);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(phone.readMessageReceipt(*receipt, message).revision, 4);

    const Uuid device = phone.grant()->deviceID;
    EXPECT_EQ(host.relayUserOf(device), PouchServer::kPhone) << "read from its enrollment record";
    host.revoke(device);
    await(host.refresh());
    await(phone.refresh());
    EXPECT_TRUE(phone.wasRevoked());
    EXPECT_FALSE(phone.grant());
    EXPECT_TRUE(await(computer->listControls(workspace, CompanionControlKind::revocation, device)).empty())
        << "the revocation names the phone, which retired it";
}
