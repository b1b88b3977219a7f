// Pairing a phone, both ends against each other on one relay: offer, the
// phone's request, the verification code, approval and decline, expiry,
// revocation, pairing again, and the refusals and races around them.

#include "pairwell/companion/pairing/PairingVerificationCode.h"
#include "tests/pairwell/companion/pairing/PairingTestSupport.h"

#include <cmath>

using namespace pairingtest;

namespace {

using Pairing = PairingFixture;

std::vector<CompanionControlRecord> stored(Relay &relay, const Uuid &workspace, CompanionControlKind kind)
{
    return await(relay.cloud->listControls(workspace, kind, std::nullopt));
}

} // namespace

TEST_F(Pairing, BothEndsShowOneCodeAndEndPaired)
{
    QSignalSpy candidates(host.get(), &CompanionHostPairingSession::candidateChanged);
    QSignalSpy codes(host.get(), &CompanionHostPairingSession::codeChanged);
    QSignalSpy enrollments(host.get(), &CompanionHostPairingSession::enrollmentChanged);
    QSignalSpy hostSyncing(host.get(), &CompanionHostPairingSession::syncingChanged);
    QSignalSpy saves(phone.get(), &CompanionDevicePairingSession::savedChanged);

    host->offer();
    ASSERT_TRUE(host->code());
    EXPECT_TRUE(host->code()->starts_with("quillmere-pair-v2:"));
    EXPECT_EQ(host->code()->find_first_of("=+/"), std::string::npos) << "URL-safe, unpadded";
    EXPECT_EQ(host->expiresAt(), CompanionDate{std::floor(clock->now().secondsSince2001) + 300});
    EXPECT_FALSE(hostStore->items().empty()) << "the fresh signing key is written with the first offer";

    await(phone->request(*host->code(), "  Ada’s phone\n"));
    EXPECT_TRUE(phone->waitingForHost());
    EXPECT_EQ(phone->deviceName(), "Ada’s phone");
    EXPECT_EQ(phone->requestExpiresAt(), host->expiresAt());
    EXPECT_FALSE(phone->canPrepareMessages()) << "no permission while only waiting";
    EXPECT_FALSE(host->verificationCode()) << "nothing before the computer has seen the request";

    await(host->refresh());
    await(host->refresh());
    ASSERT_TRUE(host->candidate());
    EXPECT_EQ(host->candidate()->name, "Ada’s phone");
    EXPECT_EQ(candidates.count(), 1) << "an equal candidate is not announced again";
    ASSERT_TRUE(host->verificationCode());
    EXPECT_EQ(host->verificationCode(), phone->verificationCode());
    EXPECT_EQ(hostSyncing.count(), 4) << "on and off for each refresh";

    await(host->approve({Scope::message, Scope::council}));
    EXPECT_FALSE(host->code());
    EXPECT_FALSE(host->candidate());
    EXPECT_EQ(codes.count(), 2);
    ASSERT_EQ(host->devices().size(), 1u);
    EXPECT_EQ(enrollments.count(), 2) << "the saved decision, then its delivery";

    await(phone->refresh());
    EXPECT_FALSE(phone->waitingForHost());
    ASSERT_TRUE(phone->grant());
    EXPECT_EQ(*phone->grant(), host->devices().front().grant);
    EXPECT_EQ(phone->grant()->generation, 1);
    EXPECT_EQ(saves.count(), 2) << "the request, then the grant";
    EXPECT_TRUE(phone->canPrepareMessages());
    EXPECT_TRUE(phone->canUseCouncil());
    EXPECT_FALSE(phone->canStopRuns());
    EXPECT_FALSE(phone->canAnswerQuestions());
    EXPECT_FALSE(phone->canDecidePermissions());
    EXPECT_FALSE(phone->canReadTaskThreads());
    EXPECT_FALSE(phone->syncing());
    EXPECT_FALSE(host->syncing());
    EXPECT_TRUE(stored(computer, workspace, CompanionControlKind::enrollment).empty()) << "the phone retires both";
    EXPECT_TRUE(stored(computer, workspace, CompanionControlKind::grant).empty());

    // Both states came through their keyrings.
    EXPECT_EQ(makePhone(phoneStore, phoneRelay)->grant(), phone->grant());
    ASSERT_EQ(makeHost()->devices().size(), 1u);
    EXPECT_EQ(makeHost()->relayUserOf(host->devices().front().id()), "phone")
        << "the relay user its request named, kept with the pairing";
}

TEST_F(Pairing, DeclineKeepsTheEarlierPairing)
{
    pair({Scope::message});
    const CompanionGrant earlier = *phone->grant();
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    EXPECT_TRUE(phone->waitingForHost());
    EXPECT_EQ(phone->grant(), earlier) << "kept until the new answer";
    await(host->refresh());
    ASSERT_TRUE(host->candidate());
    EXPECT_EQ(host->candidate()->deviceID, earlier.deviceID) << "a phone keeps its device id";
    const std::int64_t nearby = phone->nearbyGeneration();

    await(host->decline());
    await(phone->refresh());
    EXPECT_TRUE(phone->wasDeclined());
    EXPECT_FALSE(phone->waitingForHost());
    EXPECT_FALSE(phone->wasRevoked());
    EXPECT_EQ(phone->grant(), earlier);
    EXPECT_EQ(phone->nearbyGeneration(), nearby) << "a decline leaves the nearby state alone";
    ASSERT_EQ(host->devices().size(), 1u);
    EXPECT_EQ(host->devices().front().grant, earlier);
}

TEST_F(Pairing, DeclineClearsARevocationSeenWhileWaiting)
{
    pair();
    const Uuid device = deviceID();
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    ASSERT_TRUE(host->candidate());
    host->revoke(device);
    await(host->refresh());
    await(phone->refresh());
    ASSERT_TRUE(phone->wasRevoked());
    ASSERT_TRUE(phone->waitingForHost()) << "the request outlives the pairing it would replace";

    await(host->decline());
    await(phone->refresh());
    EXPECT_TRUE(phone->wasDeclined());
    EXPECT_FALSE(phone->wasRevoked()) << "the decline is the computer's last word";
    EXPECT_FALSE(phone->saved().revokedAt);
    EXPECT_FALSE(phone->waitingForHost());
    EXPECT_FALSE(phone->grant()) << "the revoked pairing is not restored";
}

TEST_F(Pairing, RequestExpiresWithItsInvitationAndItsAnswerLaterStill)
{
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    // The decision is saved, its delivery fails: the answer waits.
    computerDatabase->failNext(Call::save, RelayError::networkFailure);
    EXPECT_TRUE(failure<RelayError>(host->approve(kAllScopes)));
    EXPECT_EQ(host->devices().size(), 1u);
    EXPECT_FALSE(host->code());

    const CompanionDate expiresAt = *phone->requestExpiresAt();
    clock->advanceTo(expiresAt.addingSeconds(10));
    const int fetches = phoneRelay.database->calls(Call::fetch);
    await(phone->refresh());
    EXPECT_EQ(phoneRelay.database->calls(Call::fetch), fetches) << "an expired request is not sent again";
    EXPECT_TRUE(phone->waitingForHost());

    await(host->refresh());
    await(phone->refresh());
    EXPECT_TRUE(phone->grant()) << "the answer is still taken within the grace";

    // Pairing again, and the answer never comes: the request goes at the
    // end of the grace, the pairing stays.
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    const CompanionDate second = *phone->requestExpiresAt();
    clock->advanceTo(second.addingSeconds(299.5));
    await(phone->refresh());
    EXPECT_TRUE(phone->waitingForHost());
    clock->advanceTo(second.addingSeconds(300));
    EXPECT_EQ(failureCode<CompanionPairingError>(phone->refresh()), PairingCode::expired);
    EXPECT_FALSE(phone->waitingForHost());
    EXPECT_TRUE(phone->grant());
    EXPECT_FALSE(phone->syncing());

    // The computer notices the expiry itself at its next refresh.
    host->offer();
    clock->advanceTo(*host->expiresAt());
    await(host->refresh());
    EXPECT_FALSE(host->code()) << "an invitation must expire strictly later than now to stay";
}

TEST_F(Pairing, RevocationReachesThePhoneWithTheNextDelivery)
{
    pair();
    QSignalSpy devices(host.get(), &CompanionHostPairingSession::enrollmentChanged);
    host->revoke(deviceID());
    EXPECT_TRUE(host->devices().empty());
    EXPECT_EQ(devices.count(), 1);
    await(phone->refresh());
    EXPECT_TRUE(phone->grant()) << "nothing is sent before the computer's refresh";

    await(host->refresh());
    await(phone->refresh());
    EXPECT_TRUE(phone->wasRevoked());
    EXPECT_FALSE(phone->grant());
    EXPECT_FALSE(phone->canPrepareMessages());
    EXPECT_TRUE(stored(computer, workspace, CompanionControlKind::revocation).empty()) << "the phone retires it";

    host->revoke(Uuid::generate());
    EXPECT_EQ(devices.count(), 3) << "an unknown device saves an unchanged state";
}

TEST_F(Pairing, PairingAgainRefusesTheEarlierGrantsCommands)
{
    pair();
    const CompanionPairedMessage old = phone->prepareMessage("task-1", "run-1", 3, "From before");
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    await(host->approve(kAllScopes));
    await(phone->refresh());
    ASSERT_EQ(phone->grant()->generation, 2);
    ASSERT_EQ(host->devices().size(), 1u);

    send(old.record);
    send(phone->prepareMessage("task-1", "run-1", 3, "From now").record);
    std::vector<std::string> applied;
    await(host->receiveMessages(
        {}, {},
        [&](CompanionAuthenticatedMessage message) -> QCoro::Task<std::optional<CompanionPairedMessageReceipt>> {
            applied.push_back(message.text);
            co_return std::nullopt;
        }));
    EXPECT_EQ(applied, std::vector<std::string>{"From now"});
}

// The relay names an enrollment record by its workspace, kind and id, and a
// phone's request takes the invitation's id: the second phone finds the name
// taken by another record, and the relay refuses it (payloadMismatch) before
// the computer could ever list it.
TEST_F(Pairing, SecondPhoneAnsweringTheSameCodeIsRefusedByTheRelay)
{
    const auto secondStore = std::make_shared<InMemoryCredentialStore>();
    Relay secondRelay = phoneConnection();
    const auto second = makePhone(secondStore, secondRelay);
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    EXPECT_EQ(failureCode<CompanionControlTransportError>(second->request(*host->code(), "Bob’s phone")),
              CompanionControlTransportError::Code::payloadMismatch);
    await(host->refresh());
    ASSERT_TRUE(host->candidate());
    EXPECT_EQ(host->candidate()->name, "Ada’s phone");
}

TEST_F(Pairing, AnotherRelayAccountStopsTheComputerAndKeepsItsDevices)
{
    pair();
    await(host->publishNearby(
        [](CompanionAuthenticatedMessage) -> QCoro::Task<std::optional<CompanionPairedMessageReceipt>> {
            co_return std::nullopt;
        },
        {}, {}, {}));
    await(phone->refreshNearby());
    await(host->publishNearby(
        [](CompanionAuthenticatedMessage) -> QCoro::Task<std::optional<CompanionPairedMessageReceipt>> {
            co_return std::nullopt;
        },
        {}, {}, {}));
    ASSERT_NE(host->nearbyListener().port(), 0) << "listening for the paired phone";
    host->offer();

    computerDatabase->setUserRecordName(Uuid::generate().text());
    EXPECT_EQ(failureCode<CompanionPairingError>(host->refresh()), PairingCode::wrongWorkspace);
    EXPECT_FALSE(host->code());
    EXPECT_EQ(host->nearbyListener().port(), 0);
    EXPECT_EQ(host->devices().size(), 1u);
    EXPECT_FALSE(host->syncing());
}

TEST_F(Pairing, CancellingTheOfferDuringTheListingDropsWhatItFinds)
{
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    computerDatabase->hold(Call::query);
    const auto refreshing = start(host->refresh());
    ASSERT_TRUE(waitUntil([&] { return computerDatabase->waiting(Call::query) == 1; }));
    host->cancelOffer();
    computerDatabase->release(Call::query);
    ASSERT_TRUE(waitUntil([&] { return refreshing->done(); }));
    EXPECT_FALSE(refreshing->error());
    EXPECT_FALSE(host->candidate());
    EXPECT_FALSE(host->code());
    EXPECT_EQ(failureCode<CompanionPairingError>(host->approve(kAllScopes)), PairingCode::invalidProposal);
}

TEST_F(Pairing, ForgettingDuringTheRefreshDropsTheAnswer)
{
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    await(host->approve(kAllScopes));
    phoneRelay.database->hold(Call::query);
    const auto refreshing = start(phone->refresh());
    ASSERT_TRUE(waitUntil([&] { return phoneRelay.database->waiting(Call::query) == 1; }));
    await(phone->request("not a pairing code", "Ada’s phone")); // not even read while a refresh runs
    phone->forgetPairing();
    phoneRelay.database->release(Call::query);
    ASSERT_TRUE(waitUntil([&] { return refreshing->done(); }));
    EXPECT_FALSE(refreshing->error());
    EXPECT_FALSE(phone->grant());
    EXPECT_FALSE(phone->waitingForHost());
    EXPECT_TRUE(phoneStore->items().empty());
    phone->forgetPairing();
}

TEST_F(Pairing, BusyAndStaleDecisionsAreRefused)
{
    host->offer();
    await(phone->request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    computerDatabase->hold(Call::accountStatus);
    const auto refreshing = start(host->refresh());
    ASSERT_TRUE(host->syncing());
    EXPECT_EQ(failureCode<CompanionPairingError>(host->approve(kAllScopes)), PairingCode::invalidProposal);
    await(host->refresh()); // returns at once
    computerDatabase->release(Call::accountStatus);
    ASSERT_TRUE(waitUntil([&] { return refreshing->done(); }));
    EXPECT_TRUE(host->devices().empty());

    // A new offer replaces the request the screen showed.
    const std::string first = *host->code();
    host->offer();
    EXPECT_NE(host->code(), first);
    await(host->refresh());
    EXPECT_FALSE(host->candidate()) << "the phone answered the first invitation";
}

// A keyring item read for another workspace or account than the one it was
// written for: the state names its own, and the session refuses it.
TEST_F(Pairing, StoredStateOfAnotherAccountIsRefused)
{
    pair();
    const CompanionCredentialVault hostVault(CompanionCredentialVault::Role::host, workspace, account, hostStore);
    EXPECT_EQ(refusal<CompanionPairingError>([&] {
                  CompanionHostPairingSession(computer.cloud, hostVault, workspace, account + "0",
                                              {.clock = clock, .advertiser = nullptr, .listenAddress = {}});
              }),
              PairingCode::wrongWorkspace);
    const CompanionCredentialVault phoneVault(CompanionCredentialVault::Role::device, workspace, account, phoneStore);
    EXPECT_EQ(refusal<CompanionPairingError>([&] {
                  CompanionDevicePairingSession(phoneRelay.cloud, phoneVault, Uuid::generate(), account,
                                                {.clock = clock, .resolver = nullptr});
              }),
              PairingCode::wrongWorkspace);
}

TEST_F(Pairing, KeyringFailuresLeaveTheStateAsItWas)
{
    hostStore->failNext(InMemoryCredentialStore::Call::update, CompanionCredentialStore::kInteractionNotAllowed);
    EXPECT_THROW(host->offer(), CompanionCredentialError);
    EXPECT_FALSE(host->code());

    host->offer();
    phoneStore->failNext(InMemoryCredentialStore::Call::update, CompanionCredentialStore::kInteractionNotAllowed);
    EXPECT_TRUE(failure<CompanionCredentialError>(phone->request(*host->code(), "Ada’s phone")));
    EXPECT_FALSE(phone->waitingForHost());

    await(phone->request(*host->code(), "Ada’s phone"));
    await(host->refresh());
    hostStore->failNext(InMemoryCredentialStore::Call::update, CompanionCredentialStore::kInteractionNotAllowed);
    EXPECT_TRUE(failure<CompanionCredentialError>(host->approve(kAllScopes)));
    EXPECT_TRUE(host->devices().empty());
    EXPECT_TRUE(host->candidate()) << "the offer stays for another try";
    EXPECT_FALSE(host->syncing());
    await(host->approve(kAllScopes));
    EXPECT_EQ(host->devices().size(), 1u);
}

TEST(PairingVerificationCode, ReadsTheFirstThreeBytesOfTheLabelledHash)
{
    crypto::Sha256Digest digest{};
    EXPECT_EQ(pairing::verificationCodeOf(digest), "000000");
    digest[0] = digest[1] = digest[2] = 0xFF;
    EXPECT_EQ(pairing::verificationCodeOf(digest), "777215");

    ASSERT_EQ(kPairingVerificationLabel.size(), 28u);
    EXPECT_EQ(kPairingVerificationLabel.back(), '\0');
    const CompanionControlRecord record{.id = Uuid::generate(),
                                        .workspaceID = Uuid::generate(),
                                        .deviceID = Uuid::generate(),
                                        .kind = CompanionControlKind::enrollment,
                                        .createdAt = {},
                                        .expiresAt = {},
                                        .body = {'{', ' ', '}'}};
    crypto::Bytes hashed(kPairingVerificationLabel.begin(), kPairingVerificationLabel.end());
    hashed.insert(hashed.end(), record.body.begin(), record.body.end());
    EXPECT_EQ(pairingVerificationCode(record), pairing::verificationCodeOf(crypto::sha256(hashed)))
        << "the body as received, not as re-encoded";
}
