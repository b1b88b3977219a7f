#pragma once

// Both ends of pairing in one process: the computer's session and a phone's
// session on one in-memory relay store (a computer user and a phone user),
// each with its own in-memory keyring, a clock moved by hand, and a local
// network where the computer's advertised name resolves to 127.0.0.1.

#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/FakeRelayDatabase.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/companion/nearby/CompanionNearbyListener.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"
#include "platform/dnssd/FakeServiceDiscovery.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"
#include "tests/pairwell/companion/nearby/NearbyTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace pairingtest {

using namespace pairwell;
using namespace quillmere::test;
using Scope = CompanionCommandScope;
using Call = FakeRelayDatabase::Call;
using AuthCode = CompanionAuthorizationError::Code;
using PairingCode = CompanionPairingError::Code;
using pairwell::test::ManualNearbyClock;
using pairwell::test::result;

inline const std::set<Scope> kAllScopes{Scope::message, Scope::answer,     Scope::approve,
                                        Scope::stop,    Scope::readThread, Scope::council};

// An agent's open question with one choice, its request named by `digest`,
// and a permission request.
inline CompanionPairedQuestion question(std::uint8_t digest, std::int64_t revision = 3)
{
    return {.taskID = "task-1",
            .runID = "run-1",
            .taskRevision = revision,
            .requestID = "request-" + std::to_string(digest),
            .requestDigest = json::Bytes(32, digest),
            .questions = {{.id = "q",
                           .text = "Which one?",
                           .multiple = false,
                           .choices = {{.id = "a", .title = "A", .detail = ""}}}},
            .permission = std::nullopt};
}

inline CompanionPairedQuestion permission(std::uint8_t digest)
{
    CompanionPairedQuestion q = question(digest);
    q.questions.clear();
    q.permission = CompanionPairedQuestion::Permission{.title = "Run the tests?", .details = "npm test"};
    return q;
}

// The code of the error of type E that a task failed with; none when it
// succeeded (or failed otherwise, reported).
template <class E, class T> std::optional<typename E::Code> failureCode(QCoro::Task<T> task)
{
    const auto error = failure<E>(std::move(task));
    return error ? std::optional(error->code()) : std::nullopt;
}

// The error of type E that a task ended with, or none when it ended well.
template <class E> std::optional<E> caught(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

template <class E, class F> std::optional<typename E::Code> refusal(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.code();
    }
    return std::nullopt;
}

// One end's road to the shared store: its own connection and relay object,
// bound to the store's account, on the shared clock.
struct Relay
{
    std::shared_ptr<FakeRelayDatabase> database;
    std::shared_ptr<CompanionCloud> cloud;

    Relay(std::shared_ptr<FakeRelayDatabase> connection, const std::shared_ptr<ManualNearbyClock> &clock)
        : database(std::move(connection)), cloud(std::make_shared<CompanionCloud>(database))
    {
        cloud->setClock([clock] { return clock->now(); });
        await(cloud->prepare(await(cloud->accountKey())));
    }
};

class PairingFixture : public ::testing::Test
{
protected:
    PairingFixture()
    {
        account = await(computer.cloud->accountKey());
        host = makeHost();
        // As the phone companion does: what goes to a device names its relay user.
        computer.cloud->setRecipients(
            [this](const Uuid &device) { return host ? host->relayUserOf(device) : std::nullopt; });
        phone = makePhone(phoneStore, phoneRelay);
    }

    std::unique_ptr<CompanionHostPairingSession> makeHost()
    {
        return std::make_unique<CompanionHostPairingSession>(
            computer.cloud,
            CompanionCredentialVault(CompanionCredentialVault::Role::host, workspace, account, hostStore), workspace,
            account,
            CompanionHostPairingSession::Options{
                .clock = clock, .advertiser = &directory, .listenAddress = QHostAddress(QHostAddress::LocalHost)});
    }

    // A phone that finds the computer through `resolver`, or the directory.
    std::unique_ptr<CompanionDevicePairingSession> makePhone(const std::shared_ptr<InMemoryCredentialStore> &store,
                                                             const Relay &relay,
                                                             CompanionNearbyResolver *resolver = nullptr)
    {
        return std::make_unique<CompanionDevicePairingSession>(
            relay.cloud, CompanionCredentialVault(CompanionCredentialVault::Role::device, workspace, account, store),
            workspace, account,
            CompanionDevicePairingSession::Options{.clock = clock, .resolver = resolver ? resolver : &directory});
    }

    // A phone's own connection to the store, as the guard's phone user.
    Relay phoneConnection()
    {
        computerDatabase->addUser("phone", "phone-password", FakeRelayDatabase::Role::phone);
        return Relay(computerDatabase->connect("phone", "phone-password"), clock);
    }

    // The whole road: an offer, the phone's answer, the computer's approval
    // and the phone's refresh that takes the grant.
    void pair(const std::set<Scope> &scopes = kAllScopes)
    {
        host->offer();
        await(phone->request(*host->code(), "Ada’s phone"));
        await(host->refresh());
        ASSERT_TRUE(host->candidate());
        await(host->approve(scopes));
        await(phone->refresh());
        ASSERT_TRUE(phone->grant());
    }

    Uuid deviceID() const { return phone->grant()->deviceID; }

    // The computer's state as its keyring holds it: what the tests seal and
    // check by hand with, as the computer would.
    CompanionHostEnrollment storedHost() const
    {
        return *CompanionCredentialVault(CompanionCredentialVault::Role::host, workspace, account, hostStore)
                    .load<CompanionHostEnrollment>();
    }

    // A record the phone leaves in the relay.
    void send(const CompanionControlRecord &record) { await(phoneRelay.cloud->sendControl(record)); }
    std::vector<CompanionControlRecord> listed(CompanionControlKind kind)
    {
        return await(phoneRelay.cloud->listControls(workspace, kind, deviceID()));
    }

    std::shared_ptr<ManualNearbyClock> clock = std::make_shared<ManualNearbyClock>();
    std::shared_ptr<FakeRelayDatabase> computerDatabase = std::make_shared<FakeRelayDatabase>();
    Relay computer{computerDatabase, clock};
    Relay phoneRelay = phoneConnection();
    quillmere::platform::FakeServiceDirectory directory;
    std::shared_ptr<InMemoryCredentialStore> hostStore = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<InMemoryCredentialStore> phoneStore = std::make_shared<InMemoryCredentialStore>();
    Uuid workspace = Uuid::generate();
    std::string account;
    std::unique_ptr<CompanionHostPairingSession> host;
    std::unique_ptr<CompanionDevicePairingSession> phone;
};

} // namespace pairingtest

namespace pairingtest {

// A task left running on the event loop, for the tests that act while it
// waits on a held relay call.
using quillmere::test::Started;
inline std::shared_ptr<Started> start(QCoro::Task<> task,
                                      const std::source_location &where = std::source_location::current())
{
    return std::make_shared<Started>(std::move(task), where);
}

} // namespace pairingtest
