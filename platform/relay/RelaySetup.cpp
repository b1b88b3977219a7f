#include "platform/relay/RelaySetup.h"

#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/text/HexDigit.h"
#include "platform/relay/CouchRelayContractTarget.h"

#include <algorithm>

namespace quillmere::relay {

using pairwell::CompanionCloudError;

namespace {

[[noreturn]] void noAccount()
{
    throw CompanionCloudError(CompanionCloudError::Code::noAccount);
}

bool isPhoneUser(const std::string &name)
{
    return name.starts_with("quillmere-phone-") && isRelayUserName(name);
}

void checkAddress(const std::string &server, const std::string &database)
{
    if (!isAcceptableServer(server) || !isAcceptableDatabaseName(database))
        throw RelayLinkError();
}

} // namespace

std::optional<pairwell::crypto::Sha256Digest> parseCertificatePin(std::string_view text)
{
    // openssl prints "sha256 Fingerprint=AB:CD:…" (or "SHA256 Fingerprint=…").
    if (const auto equals = text.rfind('='); equals != std::string_view::npos)
        text.remove_prefix(equals + 1);
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (pairwell::hexDigitValue(c) < 0 || digits.size() == 64)
            return std::nullopt;
        digits += c;
    }
    if (digits.size() != 64)
        return std::nullopt;
    const auto bytes = pairwell::fromHex(digits);
    pairwell::crypto::Sha256Digest pin{};
    std::copy(bytes->begin(), bytes->end(), pin.begin());
    return pin;
}

std::string certificatePinText(const pairwell::crypto::Sha256Digest &pin)
{
    return pairwell::upperHex(pin, ":");
}

std::string RelaySetupError::description() const
{
    switch (m_code) {
    case Code::unknownPhone:
        return "This phone isn’t one of this relay’s phones.";
    case Code::invalidPin:
        return "Enter the certificate’s SHA-256 fingerprint as openssl prints it.";
    }
    return {};
}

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

std::pair<RelayAccountSettings, RelaySecrets> RelaySetup::current(bool withPin) const
{
    const auto settings = withPin ? m_store.settings() : m_store.settingsWithoutPin();
    RelaySecrets secrets;
    if (!settings || m_store.readSecrets(settings->account, secrets) != RelayAccountStore::SecretsState::available)
        noAccount();
    // A rotation whose keyring answered late: the key's own generation is
    // the one links and the next rotation go on from.
    RelayAccountSettings adopted = *settings;
    adopted.generation = currentGeneration(*settings, secrets);
    return {std::move(adopted), std::move(secrets)};
}

QCoro::Task<RelayAccountSettings> RelaySetup::setUp(std::string server, std::string database,
                                                    RelayAdministrator administrator,
                                                    std::optional<pairwell::crypto::Sha256Digest> pin)
{
    checkAddress(server, database);
    const auto admin = administratorConnection(server, database, administrator, pin, m_temporaryFolder);
    administrator = {};
    const std::string user = newRelayUserName("computer"), password = newRelayPassword();
    std::vector<std::string> members{user};
    co_await prepareRelayDatabase(admin, database, std::move(members));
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

QCoro::Task<RelayAccountSettings> RelaySetup::move(std::string server, std::string database,
                                                   RelayAdministrator administrator,
                                                   std::optional<pairwell::crypto::Sha256Digest> pin)
{
    // The move takes the pin it is given: a saved one that does not read
    // is replaced here.
    auto [settings, secrets] = current(false);
    checkAddress(server, database);
    const auto admin = administratorConnection(server, database, administrator, pin, m_temporaryFolder);
    administrator = {};
    const std::string user = newRelayUserName("computer"), password = newRelayPassword();
    std::vector<std::string> members{user};
    co_await prepareRelayDatabase(admin, database, std::move(members));
    co_await createRelayUser(admin, user, password, kComputerRole);
    settings.server = std::move(server);
    settings.database = std::move(database);
    settings.user = user;
    settings.certificatePin = pin;
    secrets.password = password;
    const auto relay = relayOf(settings, secrets);
    co_await relay->userRecordName();
    // The same account: a zone record of another one is refused as at a setup.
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
    // The computer's own name too: a database an earlier version set up let
    // its users in by role.
    std::vector<std::string> added{link.user, settings.user};
    std::vector<std::string> removed;
    co_await changeRelayMembers(admin, settings.database, std::move(added), std::move(removed));
    co_return link;
}

QCoro::Task<std::vector<RelayUser>> RelaySetup::listPhones(RelayAdministrator administrator)
{
    const auto [settings, secrets] = current();
    const auto admin = administratorConnection(settings.server, settings.database, administrator,
                                               settings.certificatePin, m_temporaryFolder);
    std::vector<RelayUser> phones;
    for (std::string &name : co_await relayMembers(admin, settings.database)) {
        if (!isPhoneUser(name))
            continue;
        // A name let in whose user is gone is listed too, so that it can go.
        auto user = co_await readRelayUser(admin, name);
        phones.push_back(user ? std::move(*user) : RelayUser{.name = std::move(name), .createdAt = std::nullopt});
    }
    co_return phones;
}

QCoro::Task<> RelaySetup::removePhone(RelayAdministrator administrator, std::string phoneUser)
{
    const auto [settings, secrets] = current();
    const auto admin = administratorConnection(settings.server, settings.database, administrator,
                                               settings.certificatePin, m_temporaryFolder);
    // Only this relay's phones: never the computer's own user, nor a user of
    // another database on the server.
    const std::vector<std::string> members = co_await relayMembers(admin, settings.database);
    if (!isPhoneUser(phoneUser) || std::find(members.begin(), members.end(), phoneUser) == members.end())
        throw RelaySetupError(RelaySetupError::Code::unknownPhone);
    co_await deleteRelayUser(admin, phoneUser);
    std::vector<std::string> kept{settings.user}, gone{phoneUser};
    co_await changeRelayMembers(admin, settings.database, std::move(kept), std::move(gone));
}

QCoro::Task<> RelaySetup::rotateKey()
{
    auto [settings, secrets] = current();
    // What a rotation cut short left under the key before the current one
    // is sealed under the current one first: after this rotation only the
    // current key still opens.
    co_await relayOf(settings, secrets)->resealComputerRecords();
    RelaySecrets next{.key = pairwell::crypto::SecretBytes(pairwell::crypto::randomBytes(32)),
                      .previous = pairwell::RelayKey{settings.generation, secrets.key},
                      .password = secrets.password};
    settings.generation += 1;
    // The keyring keeps the new key, and the current one beside it, before
    // anything is sealed with it: a failure or a quit from here on leaves
    // every record open to this computer.
    m_store.save(settings, next);
    co_await relayOf(settings, next)->resealComputerRecords();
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
    // A rotation cut short is finished here too.
    co_await relay->resealComputerRecords();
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
        std::vector<std::string> members{users.computer, users.phone};
        co_await prepareRelayDatabase(admin, scratch, std::move(members));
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
