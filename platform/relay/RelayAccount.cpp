#include "platform/relay/RelayAccount.h"

#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "platform/relay/RelayLink.h"

#include <QSettings>
#include <QStandardPaths>

namespace quillmere::relay {

namespace json = pairwell::json;

namespace {

constexpr std::string_view kSecretService = "Quillmere Relay";
constexpr std::string_view kDevelopmentSecretService = "Quillmere Relay (development)";

} // namespace

std::string RelayAccountError::description() const
{
    switch (m_part) {
    case Part::settingsFile:
        return "Quillmere couldn’t save the relay settings.";
    case Part::certificatePin:
        return "The saved certificate pin can’t be read.";
    case Part::keyringRemoval:
        return "Quillmere couldn’t remove the relay key from the keyring.";
    case Part::keyring:
        break;
    }
    return "Quillmere couldn’t save the relay key in the keyring.";
}

RelayAccountStore::RelayAccountStore(QString settingsFile, pairwell::CompanionCredentialStore &secrets,
                                     bool development, QString policyFile)
    : m_settingsFile(std::move(settingsFile)), m_secrets(secrets), m_development(development),
      m_policyFile(std::move(policyFile))
{
}

QString RelayAccountStore::userSettingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                     QStringLiteral("Quillmere"))
        .fileName();
}

QString RelayAccountStore::systemPolicyFile()
{
    return QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Quillmere"),
                     QStringLiteral("Quillmere"))
        .fileName();
}

QString RelayAccountStore::group() const
{
    return m_development ? QStringLiteral("RelayDevelopment") : QStringLiteral("Relay");
}

bool RelayAccountStore::restrictedByPolicy() const
{
    return QSettings(m_policyFile, QSettings::IniFormat).value(QStringLiteral("Relay/disabled"), false).toBool();
}

std::optional<RelayAccountSettings> RelayAccountStore::settings() const
{
    auto settings = settingsWithoutPin();
    if (!settings)
        return settings;
    QSettings file(m_settingsFile, QSettings::IniFormat);
    file.beginGroup(group());
    // A save without a pin removes the key: one that is there holds a pin.
    // Anything but a text (a list, where the line has a comma, or a value
    // the file's own syntax marks) or an empty one is a damaged pin, never
    // none.
    if (!file.contains("certificatePin"))
        return settings;
    const QVariant pin = file.value("certificatePin");
    // The link's reader: one text for one pin, and anything else refused.
    if (pin.typeId() == QMetaType::QString)
        settings->certificatePin = storedPin(pin.toString().toStdString());
    if (!settings->certificatePin)
        throw RelayAccountError(RelayAccountError::Part::certificatePin);
    return settings;
}

std::optional<RelayAccountSettings> RelayAccountStore::settingsWithoutPin() const
{
    QSettings file(m_settingsFile, QSettings::IniFormat);
    file.beginGroup(group());
    const auto account = pairwell::Uuid::parse(file.value("account").toString().toStdString());
    const QString server = file.value("server").toString();
    if (!account || server.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qulonglong generation = file.value("generation", 1).toULongLong(&ok);
    RelayAccountSettings settings{
        .backend = file.value("backend", "couchdb").toString().toStdString(),
        .server = server.toStdString(),
        .database = file.value("database", "quillmere-relay").toString().toStdString(),
        .user = file.value("user").toString().toStdString(),
        .account = *account,
        .generation = ok && generation >= 1 && generation <= 0xFFFFFFFF ? static_cast<std::uint32_t>(generation) : 1,
        .certificatePin = std::nullopt,
    };
    return settings;
}

RelayAccountStore::SecretsState RelayAccountStore::readSecrets(const pairwell::Uuid &account, RelaySecrets &out) const
{
    using Store = pairwell::CompanionCredentialStore;
    const auto read = m_secrets.read(m_development ? kDevelopmentSecretService : kSecretService, account.text());
    if (read.status == Store::kItemNotFound)
        return SecretsState::missing;
    if (read.status != Store::kSuccess || !read.data)
        return SecretsState::unavailable;
    const auto v = json::tryParse(*read.data);
    const auto text = [&](const char *key) -> std::optional<std::string> {
        if (!v || !v->is_object() || !v->contains(key) || !(*v)[key].is_string())
            return std::nullopt;
        return (*v)[key].get<std::string>();
    };
    const auto key = text("key") ? json::base64Decode(*text("key")) : std::nullopt;
    const auto password = text("password");
    if (!key || key->size() != 32 || !password)
        return SecretsState::missing;
    out = RelaySecrets{.key = pairwell::crypto::SecretBytes(*key), .previous = std::nullopt, .password = *password};
    const auto generation = v->contains("generation") ? json::wholeNumber((*v)["generation"]) : std::nullopt;
    if (generation && *generation >= 1 && *generation <= 0xFFFFFFFF)
        out.generation = static_cast<std::uint32_t>(*generation);
    const auto previous = text("previousKey") ? json::base64Decode(*text("previousKey")) : std::nullopt;
    // Absent or not a whole number reads as 0, which is no generation.
    const std::int64_t previousGeneration =
        v->contains("previousGeneration") ? json::wholeNumber((*v)["previousGeneration"]).value_or(0) : 0;
    if (previous && previous->size() == 32 && previousGeneration >= 1 && previousGeneration <= 0xFFFFFFFF)
        out.previous = pairwell::RelayKey{static_cast<std::uint32_t>(previousGeneration),
                                          pairwell::crypto::SecretBytes(*previous)};
    return SecretsState::available;
}

void RelayAccountStore::save(const RelayAccountSettings &settings, const RelaySecrets &secrets)
{
    using Store = pairwell::CompanionCredentialStore;
    json::Value item = {{"key", json::base64Encode(secrets.key.bytes())},
                        {"generation", settings.generation},
                        {"password", secrets.password}};
    if (secrets.previous) {
        item["previousKey"] = json::base64Encode(secrets.previous->key.bytes());
        item["previousGeneration"] = secrets.previous->generation;
    }
    const std::string data = json::write(item);
    const std::string_view service = m_development ? kDevelopmentSecretService : kSecretService;
    std::int32_t status = m_secrets.update(service, settings.account.text(), data);
    if (status == Store::kItemNotFound)
        status = m_secrets.add(service, settings.account.text(), data);
    if (status != Store::kSuccess)
        throw RelayAccountError();

    QSettings file(m_settingsFile, QSettings::IniFormat);
    file.beginGroup(group());
    file.setValue("backend", QString::fromStdString(settings.backend));
    file.setValue("server", QString::fromStdString(settings.server));
    file.setValue("database", QString::fromStdString(settings.database));
    file.setValue("user", QString::fromStdString(settings.user));
    file.setValue("account", QString::fromStdString(settings.account.text()));
    file.setValue("generation", static_cast<qulonglong>(settings.generation));
    if (settings.certificatePin)
        file.setValue("certificatePin", QString::fromStdString(storedPinText(*settings.certificatePin)));
    else
        file.remove("certificatePin");
    file.endGroup();
    file.sync();
    if (file.status() != QSettings::NoError)
        throw RelayAccountError(RelayAccountError::Part::settingsFile);
}

void RelayAccountStore::forget()
{
    using Store = pairwell::CompanionCredentialStore;
    if (const auto current = settingsWithoutPin()) {
        const std::int32_t status =
            m_secrets.remove(m_development ? kDevelopmentSecretService : kSecretService, current->account.text());
        if (status != Store::kSuccess && status != Store::kItemNotFound)
            throw RelayAccountError(RelayAccountError::Part::keyringRemoval);
    }
    QSettings file(m_settingsFile, QSettings::IniFormat);
    file.remove(group());
    file.sync();
    if (file.status() != QSettings::NoError)
        throw RelayAccountError(RelayAccountError::Part::settingsFile);
}

std::uint32_t currentGeneration(const RelayAccountSettings &settings, const RelaySecrets &secrets)
{
    return secrets.generation.value_or(settings.generation);
}

pairwell::RelaySeal sealOf(const RelayAccountSettings &settings, const RelaySecrets &secrets)
{
    const std::uint32_t generation = currentGeneration(settings, secrets);
    std::vector<pairwell::RelayKey> keys{{generation, secrets.key}};
    if (secrets.previous && secrets.previous->generation != generation)
        keys.push_back(*secrets.previous);
    return pairwell::RelaySeal(settings.account, keys);
}

} // namespace quillmere::relay
