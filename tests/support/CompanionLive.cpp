#include "tests/support/CompanionLive.h"

#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "pairwell/crypto/Crypto.h"

#include <QDir>

namespace quillmere::test {

namespace {

// The companion's paired features are previews, each behind its switch.
const char *const kPreviewSwitches[] = {"QUILLMERE_PAIRED_CONTROL_PREVIEW", "QUILLMERE_PAIRED_QUESTIONS_PREVIEW",
                                        "QUILLMERE_PAIRED_PERMISSIONS_PREVIEW", "QUILLMERE_PAIRED_STOP_PREVIEW",
                                        "QUILLMERE_PAIRED_THREAD_PREVIEW"};

} // namespace

CompanionLive::CompanionLive(RelayTestServer &server, const FakeAgent &agent)
    : server(server),
      database(server.newDatabase()),
      m_key{1, pairwell::crypto::SecretBytes(pairwell::crypto::randomBytes(32))}
{
    for (const char *name : kPreviewSwitches) {
        m_savedSwitches.emplace_back(name, qgetenv(name));
        qputenv(name, "1");
    }
    live = liveWorkspaceWith(agent.environment());
    // Runs need the local agent connection on and a folder to work in.
    live->write(operation::setConnection, json::Value{{"enabled", true}});
    QDir(live->profile).mkpath(QStringLiteral("work"));
    live->write(operation::setAgentSettings,
                json::Value{{"defaultAgent", "claude-code"},
                            {"workingFolder", QDir(live->profile).filePath(QStringLiteral("work")).toStdString()},
                            {"permissionMode", "manual"}});

    PhoneCompanion::Setup setup;
    computerServer = std::make_shared<TimedRelayDatabase>(
        server.connect(database, RelayTestServer::kComputer, RelayTestServer::kComputerPassword));
    computerRelay = std::make_shared<TimedRelayDatabase>(std::make_shared<pairwell::SealedRelayDatabase>(
        computerServer, pairwell::RelaySeal(m_relayAccount, {m_key}), pairwell::SealedRelayDatabase::Role::computer,
        server.temporaryFolder()));
    setup.relay = computerRelay;
    setup.credentials = std::make_shared<pairwell::InMemoryCredentialStore>();
    setup.clock = computerClock;
    setup.accountWatcher = nullptr;
    setup.computerName = [] { return QStringLiteral("Test computer"); };
    setup.nearbyAdvertiser = &directory;
    setup.nearbyAddress = QHostAddress(QHostAddress::LocalHost);
    companion = std::make_unique<PhoneCompanion>(live->profile, true, true, std::move(setup));
    // The host's nearby listener would listen on every address.
    companion->setNearby(false);

    // The computer makes the relay's zone in its first round; the phone
    // joins it.
    round();
    phoneCloud = std::make_shared<pairwell::CompanionCloud>(
        sealed(RelayTestServer::kPhone, RelayTestServer::kPhonePassword, pairwell::SealedRelayDatabase::Role::phone));
    phoneCloud->setClock([clock = phoneClock] { return clock->now(); });
    settle(phoneCloud->prepare(settle(phoneCloud->accountKey())));
}

CompanionLive::~CompanionLive()
{
    phone.reset();
    companion.reset();
    live.reset();
    for (const auto &[name, value] : m_savedSwitches) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

std::shared_ptr<pairwell::SealedRelayDatabase> CompanionLive::sealed(const char *user, const char *password,
                                                                     pairwell::SealedRelayDatabase::Role role) const
{
    return std::make_shared<pairwell::SealedRelayDatabase>(server.connect(database, user, password),
                                                           pairwell::RelaySeal(m_relayAccount, {m_key}), role,
                                                           server.temporaryFolder());
}

std::shared_ptr<relay::CouchRelayDatabase> CompanionLive::rawRelay() const
{
    // A login that may write any record: the party plays the server itself.
    return server.connect(database, RelayTestServer::kComputer, RelayTestServer::kComputerPassword);
}

void CompanionLive::round()
{
    settle(companion->sync(service()));
}

pairwell::PhoneRequest CompanionLive::submit(pairwell::PhoneRequest::Action action)
{
    pairwell::PhoneRequest request = pairwell::PhoneRequest::make(
        workspaceID(), std::move(action), pairwell::Timestamp{phoneClock->now().secondsSince2001});
    settle(phoneCloud->submit(request));
    return request;
}

std::optional<pairwell::PhoneReceipt> CompanionLive::receipt(const pairwell::PhoneRequest &request)
{
    return settle(phoneCloud->submit(request));
}

pairwell::PhoneSnapshot CompanionLive::snapshot()
{
    const pairwell::CompanionSnapshotUpdate update = settle(phoneCloud->snapshot(std::nullopt));
    const auto *updated = std::get_if<pairwell::CompanionSnapshotUpdate::Updated>(&update.value);
    if (!updated)
        throw std::runtime_error("no snapshot on the relay");
    return updated->snapshot;
}

const pairwell::PhoneTask *CompanionLive::task(const pairwell::PhoneSnapshot &snapshot, const std::string &id) const
{
    for (const pairwell::PhoneTask &t : snapshot.tasks)
        if (t.id == id)
            return &t;
    return nullptr;
}

void CompanionLive::pair(const std::string &deviceName)
{
    pairwell::CompanionHostPairingSession *host = companion->pairing();
    if (!host)
        throw std::runtime_error("the companion has no pairing session: " + companion->pairingError().toStdString());
    const std::string account = settle(phoneCloud->accountKey());
    phone = std::make_unique<pairwell::CompanionDevicePairingSession>(
        phoneCloud,
        pairwell::CompanionCredentialVault(pairwell::CompanionCredentialVault::Role::device, workspaceID(), account,
                                           std::make_shared<pairwell::InMemoryCredentialStore>()),
        workspaceID(), account,
        pairwell::CompanionDevicePairingSession::Options{.clock = phoneClock, .resolver = &directory});
    host->offer();
    settle(phone->request(*host->code(), deviceName));
    settle(host->refresh());
    if (!host->candidate() || host->verificationCode() != phone->verificationCode())
        throw std::runtime_error("the host saw no matching candidate");
    using Scope = pairwell::CompanionCommandScope;
    settle(host->approve({Scope::message, Scope::answer, Scope::approve, Scope::stop, Scope::readThread}));
    settle(phone->refresh());
    if (!phone->grant())
        throw std::runtime_error("the phone holds no grant");
}

std::optional<pairwell::CompanionControlRecord> CompanionLive::receiptRecord(const pairwell::Uuid &commandID)
{
    const auto receipts = settle(
        phoneCloud->listControls(workspaceID(), pairwell::CompanionControlKind::receipt, phone->grant()->deviceID));
    if (const pairwell::CompanionControlRecord *found = pairwell::pairing::withId(receipts, commandID))
        return *found;
    return std::nullopt;
}

} // namespace quillmere::test
