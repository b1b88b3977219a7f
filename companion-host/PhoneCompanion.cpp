#include "companion-host/PhoneCompanion.h"

#include "companion-host/PhoneCompanionLog.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Write.h"
#include "platform/relay/PrivateRelayFolder.h"
#include "platform/relay/RelayAccountWatcher.h"
#include "service/Service.h"
#include "service/ServiceFailure.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <cmath>
#include <coroutine>
#include <limits>

Q_LOGGING_CATEGORY(lcPhoneCompanion, "quillmere.companion-host.sync")

namespace quillmere::companion {

std::string loggable(const std::exception_ptr &error)
{
    return loggable(describeFailure(error));
}

std::string loggable(std::string_view text)
{
    constexpr std::size_t kLimit = 200;
    return pairwell::json::oneLine(text, kLimit);
}

} // namespace quillmere::companion

namespace quillmere {

namespace {

// Far beyond any identity the companion writes; a larger file is not one.
constexpr qint64 kIdentityFileLimit = 64 * 1024;

enum class IdentityRead { missing, unreadable, decoded };

// A map of request id → seconds since 2001, as the identity file keeps the
// answered requests waiting to be retired ("answeredRequests": when the
// final receipt was written) and those refused for a date ahead of the
// clock ("refusedAheadRequests": until when). What does not read is left
// out: the worst it costs is a record that stays on the relay, or a kept
// copy of a refused request that is carried out once its date has come.
std::map<std::string, double> readRequestTimes(const pairwell::json::Value &file, const char *key, std::size_t limit)
{
    std::map<std::string, double> times;
    const auto list = file.find(key);
    if (list == file.end() || !list->is_object())
        return times;
    for (const auto &[id, at] : list->items()) {
        const auto uuid = pairwell::Uuid::parse(id);
        if (uuid && uuid->text() == id && at.is_number() && std::isfinite(at.get<double>()) && times.size() < limit)
            times.emplace(id, at.get<double>());
    }
    return times;
}

// What the identity file keeps beside the identity.
struct RequestTimes
{
    std::map<std::string, double> *answered = nullptr;
    std::map<std::string, double> *refusedAhead = nullptr;
};

IdentityRead readIdentity(const QString &path, PhoneCompanionIdentity &out, RequestTimes times = {})
{
    QFile file(path);
    if (!file.exists())
        return IdentityRead::missing;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kIdentityFileLimit)
        return IdentityRead::unreadable;
    const QByteArray bytes = file.read(kIdentityFileLimit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kIdentityFileLimit)
        return IdentityRead::unreadable;
    const auto value = pairwell::json::tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!value || !value->is_object())
        return IdentityRead::unreadable;
    try {
        const pairwell::json::Path root;
        PhoneCompanionIdentity identity;
        identity.workspaceID =
            pairwell::decode((*value).at("workspaceID"), root, pairwell::json::Tag<pairwell::Uuid>{});
        if (const auto it = value->find("account"); it != value->end() && !it->is_null())
            identity.account = pairwell::json::decodeAs<std::string>(*it);
        if (const auto it = value->find("nearbyDisabled"); it != value->end() && !it->is_null())
            identity.nearbyDisabled = pairwell::json::decodeAs<bool>(*it);
        out = std::move(identity);
        if (times.answered)
            *times.answered = readRequestTimes(*value, "answeredRequests", PhoneCompanion::kAnsweredLimit);
        // All are read (the file's size bounds them), so that the companion
        // keeps, of more than its limit, those that come due soonest.
        if (times.refusedAhead)
            *times.refusedAhead =
                readRequestTimes(*value, "refusedAheadRequests", std::numeric_limits<std::size_t>::max());
        return IdentityRead::decoded;
    } catch (const std::exception &) {
        return IdentityRead::unreadable;
    }
}

std::string encodeIdentity(const PhoneCompanionIdentity &identity, const std::map<std::string, double> &answered,
                           const std::map<std::string, double> &refusedAhead)
{
    pairwell::json::Value object = pairwell::json::Value::object();
    object["workspaceID"] = identity.workspaceID.text();
    if (identity.account)
        object["account"] = *identity.account;
    if (identity.nearbyDisabled)
        object["nearbyDisabled"] = *identity.nearbyDisabled;
    if (!answered.empty())
        object["answeredRequests"] = answered;
    if (!refusedAhead.empty())
        object["refusedAheadRequests"] = refusedAhead;
    return pairwell::json::write(object, {.escapeSlashes = false});
}

// Only the exact text "1" turns a switch on.
bool switchOn(const char *name)
{
    return qgetenv(name) == "1";
}

class IdentityWriteError : public pairwell::Error
{
public:
    explicit IdentityWriteError(QString text) : m_text(std::move(text)) {}
    std::string description() const override { return m_text.toStdString(); }

private:
    QString m_text;
};

// Resumes the loop after `delay` on the companion's clock, or at once when
// the companion goes, so that the loop can see it gone and end.
class RoundPause
{
public:
    RoundPause(std::shared_ptr<pairwell::CompanionNearbyClock> clock, std::chrono::milliseconds delay, QObject *context)
        : m_clock(std::move(clock)), m_delay(delay), m_context(context)
    {
    }

    bool await_ready() const noexcept { return m_context == nullptr; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *token = new QObject(m_context);
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            handle.resume();
        };
        QObject::connect(token, &QObject::destroyed, resume);
        m_clock->after(m_delay, token, [token, resume] {
            token->deleteLater();
            resume();
        });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<pairwell::CompanionNearbyClock> m_clock;
    std::chrono::milliseconds m_delay;
    QObject *m_context;
};

} // namespace

PhoneCompanion::PhoneCompanion(QString profile, bool isolated, bool developmentRelayEnabled, QObject *parent)
    : PhoneCompanion(std::move(profile), isolated, developmentRelayEnabled, Setup{}, parent)
{
}

PhoneCompanion::PhoneCompanion(QString profile, bool isolated, bool developmentRelayEnabled, Setup setup,
                               QObject *parent)
    : QObject(parent), m_profile(std::move(profile)),
      m_identityPath(QDir(m_profile).filePath(QStringLiteral("phone-cloud.json"))),
      m_legacyIdentityPath(QDir(m_profile).filePath(QStringLiteral("phone-companion.json"))),
      m_usesDevelopmentRelay(isolated && developmentRelayEnabled), m_setup(std::move(setup))
{
    m_relayFolder = relay::privateRelayFolder(m_profile, runtimeFolder());
    if (!m_setup.clock)
        m_setup.clock = pairwell::CompanionNearbyClock::system();
    if (!m_setup.computerName) {
        // Read once: every round projects it, and the pretty host name is a
        // blocking D-Bus call on the GUI thread.
        m_setup.computerName = [name = QString()]() mutable {
            if (name.isNull())
                name = PhoneCompanion::computerName();
            return name;
        };
    }
    if (m_setup.relay)
        makeCloud();
    watchAccount();
    loadIdentity();
}

PhoneCompanion::~PhoneCompanion() = default;

void PhoneCompanion::loadIdentity()
{
    Identity current;
    std::map<std::string, double> refusedAhead;
    const IdentityRead own =
        readIdentity(m_identityPath, current, {.answered = &m_answered, .refusedAhead = &refusedAhead});
    for (const auto &[id, until] : refusedAhead)
        keepRefusedAhead(id, until);
    m_answeredChanged = false;
    m_keepAside = own == IdentityRead::unreadable;
    if (own == IdentityRead::decoded) {
        m_identity = current;
        return;
    }
    if (readIdentity(m_legacyIdentityPath, current) == IdentityRead::decoded) {
        m_identity = current;
        return;
    }
    m_identity = Identity{.workspaceID = pairwell::Uuid::generate(), .account = {}, .nearbyDisabled = {}};
}

void PhoneCompanion::saveIdentity(const Identity &next)
{
    writeState(next);
    m_identity = next;
    emit identityChanged();
}

void PhoneCompanion::writeState(const Identity &identity)
{
    // A file that would not read may still hold the workspace's binding
    // (a read error, a damaged disk): it is kept for the user rather than
    // replaced, and the companion goes on with the identity it has.
    if (m_keepAside && QFile::exists(m_identityPath)) {
        const QString aside = m_identityPath + QStringLiteral(".unreadable-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (!QFile::rename(m_identityPath, aside))
            throw IdentityWriteError(tr("The phone sync settings could not be saved."));
    }
    m_keepAside = false;
    const std::string bytes = encodeIdentity(identity, m_answered, m_refusedAhead);
    QSaveFile file(m_identityPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !file.commit())
        throw IdentityWriteError(file.errorString());
}

bool PhoneCompanion::supportsPairedMessages() const
{
    return m_usesDevelopmentRelay && switchOn("QUILLMERE_PAIRED_CONTROL_PREVIEW");
}

bool PhoneCompanion::supportsPairedQuestions() const
{
    return supportsPairedMessages() && switchOn("QUILLMERE_PAIRED_QUESTIONS_PREVIEW");
}

bool PhoneCompanion::supportsPairedPermissions() const
{
    return supportsPairedMessages() && switchOn("QUILLMERE_PAIRED_PERMISSIONS_PREVIEW");
}

bool PhoneCompanion::supportsPairedStops() const
{
    return supportsPairedMessages() && switchOn("QUILLMERE_PAIRED_STOP_PREVIEW");
}

bool PhoneCompanion::offersNearby() const
{
    return supportsPairedMessages() && switchOn("QUILLMERE_NEARBY_PREVIEW");
}

bool PhoneCompanion::supportsPairedThreads() const
{
    return offersNearby() && switchOn("QUILLMERE_PAIRED_THREAD_PREVIEW");
}

bool PhoneCompanion::supportsPairedCouncil() const
{
    return supportsPairedMessages() && switchOn("QUILLMERE_AGENT_COUNCIL_PREVIEW")
           && switchOn("QUILLMERE_PAIRED_COUNCIL_PREVIEW");
}

bool PhoneCompanion::nearbyEnabled() const
{
    return offersNearby() && m_identity.nearbyDisabled != true;
}

void PhoneCompanion::setNearby(bool enabled)
{
    if (!offersNearby() || nearbyEnabled() == enabled)
        return;
    Identity next = m_identity;
    next.nearbyDisabled = enabled ? std::nullopt : std::optional<bool>(true);
    try {
        saveIdentity(next);
    } catch (const pairwell::Error &failure) {
        setError(QString::fromStdString(failure.description()));
        return;
    }
    if (!enabled && m_pairing)
        m_pairing->stopNearby();
}

void PhoneCompanion::bindToCurrentAccount()
{
    if (m_identity.account) {
        Identity next = m_identity;
        next.account.reset();
        try {
            saveIdentity(next);
        } catch (const IdentityWriteError &) {
            throw IdentityWriteError(tr("The phone sync settings could not be saved."));
        }
    }
    invalidateAccountSession();
    syncNow();
}

void PhoneCompanion::invalidateAccountSession()
{
    ++m_accountGeneration;
    if (m_cloud)
        m_cloud->invalidateAccount();
    if (m_pairing) {
        m_pairing->cancelOffer();
        m_pairing->stopNearby();
    }
    setPairing(nullptr);
    m_uploadedFiles.clear();
    m_requestFailures.clear();
    m_commandFailures.clear();
    m_answerFailures.clear();
    m_retireFailures.clear();
    m_skippedFiles.clear();
    setPairingError({});
    setLastSync({});
}

void PhoneCompanion::setLastSync(QDateTime value)
{
    if (value == m_lastSync && value.isValid() == m_lastSync.isValid())
        return;
    m_lastSync = std::move(value);
    emit lastSyncChanged();
}

void PhoneCompanion::setError(QString value)
{
    if (value.isNull() == m_error.isNull() && value == m_error)
        return;
    m_error = std::move(value);
    emit errorChanged();
}

void PhoneCompanion::setPairingError(QString value)
{
    if (value.isNull() == m_pairingError.isNull() && value == m_pairingError)
        return;
    m_pairingError = std::move(value);
    emit pairingErrorChanged();
}

void PhoneCompanion::setSyncing(bool value)
{
    if (value == m_syncing)
        return;
    m_syncing = value;
    emit syncingChanged();
}

void PhoneCompanion::setPairing(std::shared_ptr<pairwell::CompanionHostPairingSession> value)
{
    m_pairing = std::move(value);
    emit pairingChanged();
}

void PhoneCompanion::start(Service &service)
{
    if (m_running)
        return;
    m_running = true;
    m_service = &service;
    poll(this, &service);
    emit started();
}

// The cloud's "now" (which controls are still listed, whether a receipt is
// still valid to send) is the host session's: one clock for both, or a
// command listed as live could be refused as expired in the same round.
void PhoneCompanion::makeCloud()
{
    m_cloud = std::make_shared<pairwell::CompanionCloud>(m_setup.relay);
    m_cloud->setTemporaryFolder(m_relayFolder);
    // What the computer writes to a paired device names that device's relay
    // user, so that only it (and the computer) may delete it.
    m_cloud->setRecipients([self = QPointer<PhoneCompanion>(this)](const pairwell::Uuid &device) {
        return self && self->m_pairing ? self->m_pairing->relayUserOf(device) : std::nullopt;
    });
    m_cloud->setClock([clock = m_setup.clock] { return clock->now(); });
}

QString PhoneCompanion::runtimeFolder() const
{
    return m_setup.runtimeFolder.value_or(qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

std::filesystem::path PhoneCompanion::relayFolder()
{
    if (!m_relayFolderReady) {
        m_relayFolder = relay::preparePrivateRelayFolder(m_profile, runtimeFolder());
        m_relayFolderReady = true;
    }
    return m_relayFolder;
}

void PhoneCompanion::watchAccount()
{
    // Every notice ends the account session, whether or not the account
    // really changed: the next round reads it again.
    if (m_setup.accountWatcher)
        connect(m_setup.accountWatcher, &relay::RelayAccountWatcher::accountChanged, this,
                &PhoneCompanion::invalidateAccountSession);
}

QCoro::Task<> PhoneCompanion::poll(QPointer<PhoneCompanion> self, QPointer<Service> service)
{
    while (self && service) {
        co_await self->sync(*service);
        if (!self || !service)
            co_return;
        co_await RoundPause(self->m_setup.clock, kRoundPause, self.data());
    }
}

QString PhoneCompanion::computerName()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    // hostname1 is started on demand; a system without it answers at once
    // with an error, and a slow one must not hold the round up for long.
    const QDBusMessage reply = QDBusConnection::systemBus().call(get, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString pretty = reply.arguments().constFirst().value<QDBusVariant>().variant().toString().trimmed();
        if (!pretty.isEmpty())
            return pretty;
    }
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Computer") : host;
}

} // namespace quillmere

#include "moc_PhoneCompanion.cpp"
