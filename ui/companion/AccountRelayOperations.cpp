#include "ui/companion/AccountRelayOperations.h"

#include "companion-host/PhoneCompanion.h"
#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/text/HexDigit.h"
#include "platform/relay/RelayAccountWatcher.h"
#include "platform/relay/RelaySetup.h"

#include <map>

namespace quillmere::companion {

namespace {

relay::RelayAccountStore &accountStoreOf(const QPointer<PhoneCompanion> &phone)
{
    relay::RelayAccountStore *store = phone ? phone->relayAccount() : nullptr;
    if (!store)
        throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::noAccount);
    // The system's policy turns every operation off, setting up included.
    if (store->restrictedByPolicy())
        throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::accountRestricted);
    return *store;
}

// The account changed in this process: the companion ends its account
// session now rather than when the settings file's watch fires.
void announceAccountChange(const QPointer<PhoneCompanion> &phone)
{
    if (phone && phone->relayAccountWatcher())
        phone->relayAccountWatcher()->recheck();
}

std::shared_ptr<pairwell::SealedRelayDatabase> syncedRelayOf(const QPointer<PhoneCompanion> &phone)
{
    return phone && phone->relayDatabase() ? phone->relayDatabase()->sealedRelay() : nullptr;
}

relay::RelayAdministrator administratorOf(const QString &name, const QString &password)
{
    return {.name = name.toStdString(), .password = password.toStdString()};
}

std::optional<pairwell::crypto::Sha256Digest> pinOf(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const auto pin = relay::parseCertificatePin(text.toStdString());
    if (!pin)
        throw relay::RelaySetupError(relay::RelaySetupError::Code::invalidPin);
    return pin;
}

// The key a workspace binds to: the account's name, hashed as the relay's
// account key is.
std::string accountKeyOf(const pairwell::Uuid &account)
{
    return pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(account.text())));
}

// The paired devices of the companion's current session, by the relay user
// each writes as.
std::map<std::string, QString> devicesByUser(const QPointer<PhoneCompanion> &phone)
{
    std::map<std::string, QString> devices;
    if (const auto *session = phone ? phone->pairing() : nullptr)
        for (const auto &device : session->devices())
            if (device.relayUser)
                devices[*device.relayUser] = QString::fromStdString(device.name);
    return devices;
}

} // namespace

AccountRelayOperations::AccountRelayOperations(PhoneCompanion &phone, std::filesystem::path temporaryFolder)
    : m_phone(&phone), m_temporaryFolder(std::move(temporaryFolder))
{
}

std::filesystem::path AccountRelayOperations::folder() const
{
    if (!m_temporaryFolder.empty())
        return m_temporaryFolder;
    if (!m_phone)
        throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::noAccount);
    return m_phone->relayFolder();
}

std::optional<RelayStatus> AccountRelayOperations::status() const
{
    relay::RelayAccountStore *store = m_phone ? m_phone->relayAccount() : nullptr;
    if (!store || store->restrictedByPolicy())
        return std::nullopt;
    // A pin that does not read is said, and the account still shown: moving
    // the relay with a pin of its own sets it again.
    std::optional<relay::RelayAccountSettings> settings;
    QString problem;
    try {
        settings = store->settings();
    } catch (const relay::RelayAccountError &e) {
        settings = store->settingsWithoutPin();
        problem = QString::fromStdString(e.description());
    }
    if (!settings)
        return std::nullopt;
    const auto &bound = m_phone->identity().account;
    RelayStatus status{.server = QString::fromStdString(settings->server),
                       .account = QString::fromStdString(settings->account.text()),
                       .generation = settings->generation,
                       .unreadable = 0,
                       .pin = settings->certificatePin
                                  ? QString::fromStdString(relay::certificatePinText(*settings->certificatePin))
                                  : QString(),
                       .boundElsewhere = bound && *bound != accountKeyOf(settings->account),
                       .problem = problem};
    // Only what the sealed relay of this very account found.
    if (const auto synced = syncedRelayOf(m_phone); synced && synced->seal().account() == settings->account)
        status.unreadable = int(synced->unreadableRecords().size());
    return status;
}

QCoro::Task<> AccountRelayOperations::setUp(QString server, QString administrator, QString password, QString pin)
{
    const QPointer<PhoneCompanion> phone = m_phone;
    relay::RelaySetup setup(accountStoreOf(phone), folder());
    // Arguments and result kept in named locals: see "g++ 12 and coroutines" in docs/architecture.md.
    std::string address = server.toStdString();
    std::string database = relay::RelayAccountSettings{}.database;
    relay::RelayAdministrator admin = administratorOf(administrator, password);
    const auto certificate = pinOf(pin);
    const relay::RelayAccountSettings made =
        co_await setup.setUp(std::move(address), std::move(database), std::move(admin), certificate);
    (void)made;
    announceAccountChange(phone);
}

QCoro::Task<> AccountRelayOperations::moveRelay(QString server, QString administrator, QString password, QString pin)
{
    const QPointer<PhoneCompanion> phone = m_phone;
    relay::RelayAccountStore &store = accountStoreOf(phone);
    relay::RelaySetup setup(store, folder());
    std::string address = server.toStdString();
    const auto current = store.settingsWithoutPin();
    std::string database = current ? current->database : relay::RelayAccountSettings{}.database;
    relay::RelayAdministrator admin = administratorOf(administrator, password);
    const auto certificate = pinOf(pin);
    const relay::RelayAccountSettings moved =
        co_await setup.move(std::move(address), std::move(database), std::move(admin), certificate);
    (void)moved;
    announceAccountChange(phone);
}

QCoro::Task<> AccountRelayOperations::bindWorkspace()
{
    accountStoreOf(m_phone);
    m_phone->bindToCurrentAccount();
    co_return;
}

QCoro::Task<std::vector<RelayPhone>> AccountRelayOperations::listPhones(QString administrator, QString password)
{
    const QPointer<PhoneCompanion> phone = m_phone;
    relay::RelaySetup setup(accountStoreOf(phone), folder());
    relay::RelayAdministrator admin = administratorOf(administrator, password);
    const std::vector<relay::RelayUser> users = co_await setup.listPhones(std::move(admin));
    const auto devices = devicesByUser(phone);
    std::vector<RelayPhone> phones;
    for (const relay::RelayUser &user : users) {
        RelayPhone listed{.user = QString::fromStdString(user.name), .createdAt = std::nullopt, .device = {}};
        if (user.createdAt)
            listed.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(user.createdAt->millisecondsSince1970()));
        if (const auto it = devices.find(user.name); it != devices.end())
            listed.device = it->second;
        phones.push_back(std::move(listed));
    }
    co_return phones;
}

QCoro::Task<QString> AccountRelayOperations::addPhone(QString administrator, QString password)
{
    relay::RelaySetup setup(accountStoreOf(m_phone), folder());
    relay::RelayAdministrator admin = administratorOf(administrator, password);
    const relay::RelayLink link = co_await setup.addPhone(std::move(admin));
    co_return QString::fromStdString(relay::encodeRelayLink(link));
}

QCoro::Task<> AccountRelayOperations::removePhone(QString administrator, QString password, QString phoneUser)
{
    relay::RelaySetup setup(accountStoreOf(m_phone), folder());
    relay::RelayAdministrator admin = administratorOf(administrator, password);
    std::string user = phoneUser.toStdString();
    co_await setup.removePhone(std::move(admin), std::move(user));
}

QCoro::Task<> AccountRelayOperations::rotateKey()
{
    const QPointer<PhoneCompanion> phone = m_phone;
    relay::RelaySetup setup(accountStoreOf(phone), folder());
    co_await setup.rotateKey();
    announceAccountChange(phone);
}

QCoro::Task<int> AccountRelayOperations::repair()
{
    const QPointer<PhoneCompanion> phone = m_phone;
    relay::RelayAccountStore &store = accountStoreOf(phone);
    relay::RelaySetup setup(store, folder());
    // The relay the rounds read knows which records did not open; another
    // account's (before the next round noticed a change) is no use here.
    auto synced = syncedRelayOf(phone);
    const auto settings = store.settings();
    if (synced && (!settings || synced->seal().account() != settings->account))
        synced = nullptr;
    co_return co_await setup.repair(std::move(synced));
}

QCoro::Task<std::vector<RelayCheckResult>> AccountRelayOperations::check(QString administrator, QString password)
{
    relay::RelaySetup setup(accountStoreOf(m_phone), folder());
    relay::RelayAdministrator admin = administratorOf(administrator, password);
    const auto checks = co_await setup.check(std::move(admin));
    std::vector<RelayCheckResult> results;
    results.reserve(checks.size());
    for (const pairwell::RelayContractCheck &c : checks)
        results.push_back({.name = QString::fromStdString(c.name),
                           .passed = c.passed,
                           .detail = QString::fromStdString(c.detail)});
    co_return results;
}

} // namespace quillmere::companion
