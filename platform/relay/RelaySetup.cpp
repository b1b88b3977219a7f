#include "platform/relay/RelaySetup.h"

#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "platform/relay/CouchRelayContractTarget.h"

namespace quillmere::relay {

using pairwell::CompanionCloudError;

namespace {

[[noreturn]] void noAccount()
{
    throw CompanionCloudError(CompanionCloudError::Code::noAccount);
}

void checkAddress(const std::string &server, const std::string &database)
{
    if (!isAcceptableServer(server) || !isAcceptableDatabaseName(database))
        throw RelayLinkError();
}

} // namespace

RelaySetup::RelaySetup(RelayAccountStore &store, std::filesystem::path temporaryFolder)
    : m_store(store), m_temporaryFolder(std::move(temporaryFolder))
{
}

std::shared_ptr<pairwell::SealedRelayDatabase> RelaySetup::relayOf(const RelayAccountSettings &settings,
                                                                   const RelaySecrets &secrets) const
{
    auto couch =
        std::make_shared<CouchRelayDatabase>(CouchConnection{.server = QUrl(QString::fromStdString(settings.server)),
                                                             .database = QString::fromStdString(settings.database),
                                                             .user = QString::fromStdString(settings.user),
                                                             .password = QString::fromStdString(secrets.password),
                                                             .certificatePin = settings.certificatePin,
                                                             .feedPageSize = 500,
                                                             .timeout = std::chrono::seconds(30)},
                                             m_temporaryFolder);
    return std::make_shared<pairwell::SealedRelayDatabase>(
        std::move(couch), sealOf(settings, secrets), pairwell::SealedRelayDatabase::Role::computer, m_temporaryFolder);
}

std::pair<RelayAccountSettings, RelaySecrets> RelaySetup::current() const
{
    const auto settings = m_store.settings();
    RelaySecrets secrets;
    if (!settings || m_store.readSecrets(settings->account, secrets) != RelayAccountStore::SecretsState::available)
        noAccount();
    return {*settings, std::move(secrets)};
}

QCoro::Task<RelayAccountSettings> RelaySetup::setUp(std::string server, std::string database,
                                                    RelayAdministrator administrator,
                                                    std::optional<pairwell::crypto::Sha256Digest> pin)
{
    checkAddress(server, database);
    const auto admin = administratorConnection(server, database, administrator, pin, m_temporaryFolder);
    administrator = {};
    co_await prepareRelayDatabase(admin, database);
    const std::string user = newRelayUserName("computer"), password = newRelayPassword();
    co_await createRelayUser(admin, user, password, kComputerRole);
    co_return co_await join(std::move(server), std::move(database), user, password, pin);
}

QCoro::Task<RelayAccountSettings> RelaySetup::join(std::string server, std::string database, std::string user,
                                                   std::string password,
                                                   std::optional<pairwell::crypto::Sha256Digest> pin)
{
    checkAddress(server, database);
    RelayAccountSettings settings{.backend = std::string(RelayLink::kBackend),
                                  .server = std::move(server),
                                  .database = std::move(database),
                                  .user = std::move(user),
                                  .account = pairwell::Uuid::generate(),
                                  .generation = 1,
                                  .certificatePin = pin};
    RelaySecrets secrets{.key = pairwell::crypto::SecretBytes(pairwell::crypto::randomBytes(32)),
                         .previous = std::nullopt,
                         .password = std::move(password)};
    const auto relay = relayOf(settings, secrets);
    co_await relay->userRecordName();
    // A zone record of another account means another computer serves this database.
    co_await relay->saveZone();
    m_store.save(settings, secrets);
    co_return settings;
}

QCoro::Task<RelayLink> RelaySetup::addPhone(RelayAdministrator administrator)
{
    const auto [settings, secrets] = current();
    const auto admin = administratorConnection(settings.server, settings.database, administrator,
                                               settings.certificatePin, m_temporaryFolder);
    RelayLink link{.server = settings.server,
                   .database = settings.database,
                   .user = newRelayUserName("phone"),
                   .password = newRelayPassword(),
                   .account = settings.account,
                   .key = secrets.key,
                   .generation = settings.generation,
                   .certificatePin = settings.certificatePin};
    co_await createRelayUser(admin, link.user, link.password, kPhoneRole);
    co_return link;
}

QCoro::Task<> RelaySetup::removePhone(RelayAdministrator administrator, std::string phoneUser)
{
    const auto [settings, secrets] = current();
    // Only phone users: the computer's own user is never removed from here.
    if (!phoneUser.starts_with("quillmere-phone-"))
        throw RelayLinkError();
    const auto admin = administratorConnection(settings.server, settings.database, administrator,
                                               settings.certificatePin, m_temporaryFolder);
    co_await deleteRelayUser(admin, std::move(phoneUser));
}

QCoro::Task<> RelaySetup::rotateKey()
{
    auto [settings, secrets] = current();
    RelaySecrets next{.key = pairwell::crypto::SecretBytes(pairwell::crypto::randomBytes(32)),
                      .previous = pairwell::RelayKey{settings.generation, secrets.key},
                      .password = secrets.password};
    settings.generation += 1;
    const auto relay = relayOf(settings, next);
    co_await relay->resealComputerRecords();
    m_store.save(settings, next);
}

QCoro::Task<int> RelaySetup::repair(std::shared_ptr<pairwell::SealedRelayDatabase> relay)
{
    if (!relay) {
        const auto [settings, secrets] = current();
        relay = relayOf(settings, secrets);
    }
    bool zone = true;
    try {
        co_await relay->lookUpZone();
    } catch (const pairwell::RelayError &e) {
        if (e.code() != pairwell::RelayError::zoneNotFound)
            throw;
        zone = false;
    }
    if (!zone)
        co_await relay->saveZone();
    co_return co_await relay->repair();
}

QCoro::Task<std::vector<pairwell::RelayContractCheck>> RelaySetup::check(RelayAdministrator administrator)
{
    const auto [settings, secrets] = current();
    const std::string database = settings.database + "-check-" + newRelayPassword().substr(0, 8);
    std::string scratch;
    for (const char c : database)
        scratch += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : (c == '_' || c == '-' || std::isalnum(c) ? c : 'x');
    const auto admin =
        administratorConnection(settings.server, scratch, administrator, settings.certificatePin, m_temporaryFolder);
    const CouchRelayContractTarget::Users users{.computer = newRelayUserName("check-computer"),
                                                .computerPassword = newRelayPassword(),
                                                .phone = newRelayUserName("check-phone"),
                                                .phonePassword = newRelayPassword()};
    std::vector<pairwell::RelayContractCheck> results;
    std::exception_ptr failure;
    try {
        co_await prepareRelayDatabase(admin, scratch);
        co_await createRelayUser(admin, users.computer, users.computerPassword, kComputerRole);
        co_await createRelayUser(admin, users.phone, users.phonePassword, kPhoneRole);
        results = co_await pairwell::checkRelayContract(
            std::make_shared<CouchRelayContractTarget>(settings.server, scratch, administrator, users,
                                                       settings.certificatePin, m_temporaryFolder),
            m_temporaryFolder);
    } catch (...) {
        failure = std::current_exception();
    }
    // What the check made goes, whatever it found.
    try {
        co_await deleteRelayUser(admin, users.computer);
        co_await deleteRelayUser(admin, users.phone);
        co_await dropRelayDatabase(admin, scratch);
    } catch (const pairwell::Error &) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return results;
}

} // namespace quillmere::relay
