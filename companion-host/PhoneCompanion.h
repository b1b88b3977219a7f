#pragma once

#include "pairwell/Error.h"
#include "pairwell/json/Uuid.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace pairwell {
class CompanionCloud;
class CompanionCredentialStore;
class CompanionHostPairingSession;
class CompanionNearbyAdvertiser;
class CompanionNearbyClock;
struct CompanionPairedMessageReceipt;
class RelayDatabase;
} // namespace pairwell

namespace pairwell {
struct PhoneReceipt;
struct PhoneRequest;
struct PhoneSnapshot;
} // namespace pairwell

namespace quillmere {

class Service;

namespace companion {
struct ProjectionSwitches;
struct TicketSnapshot;
} // namespace companion

namespace relay {
class RelayAccountStore;
class RelayAccountWatcher;
} // namespace relay

// The companion identity of one workspace, as "phone-cloud.json" holds it.
struct PhoneCompanionIdentity
{
    pairwell::Uuid workspaceID;
    // The relay account the workspace is bound to; never changes once set.
    std::optional<std::string> account;
    // Only ever true: switching nearby on removes the key.
    std::optional<bool> nearbyDisabled;

    friend bool operator==(const PhoneCompanionIdentity &, const PhoneCompanionIdentity &) = default;
};

// A sync round that ran past PhoneCompanion::kRoundBudget; its description
// is what the settings show.
class PhoneRoundTooLong : public pairwell::Error
{
public:
    std::string description() const override;
};

// The computer's end of the link with the phone, one per workspace model.
// It keeps the workspace's companion identity and, once started, runs a sync
// round every 15 seconds against the relay account (the round, the phone's
// projection, its requests, the paired handlers and the file upload live
// beside it in companion-host/).
//
// Confined to the main thread. The observed state notifies as the screens
// need it: `lastSync`, `error`, `pairingError` and `syncing` only when the
// value changes; `identity` and `pairing` on every assignment.
class PhoneCompanion : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("pairwell/companion/pairing/CompanionHostPairingSession.h")
    // Invalid until a round completes in this account session.
    Q_PROPERTY(QDateTime lastSync READ lastSync NOTIFY lastSyncChanged)
    // A null text means no error.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString pairingError READ pairingError NOTIFY pairingErrorChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(quillmere::PhoneCompanionIdentity identity READ identity NOTIFY identityChanged)
    // The host pairing session of the current account session, or null.
    Q_PROPERTY(pairwell::CompanionHostPairingSession *pairing READ pairing NOTIFY pairingChanged)

public:
    using Identity = PhoneCompanionIdentity;

    static constexpr std::chrono::seconds kRoundPause{15};
    // A request, paired command or file that fails this often (other than
    // by a failure that passes by itself; a request whose reading breaks off
    // counts all the same) is answered rather than retried; an answer or a
    // retiring that fails this often is given up.
    static constexpr int kFailuresBeforeAnswer = 3;
    // A round that has run this long ends at its next step and says so: what
    // it did stays done, the rest waits for the next round.
    static constexpr std::chrono::minutes kRoundBudget{2};
    // How often a round looks at its budget while a call is in flight.
    static constexpr std::chrono::seconds kRoundBudgetWatch{1};
    // A request's record is deleted this long after its final receipt was
    // written: the computer cannot see the phone read the receipt, and a
    // phone that sends the request again later is answered from the
    // service's request key, which lasts thirty days.
    static constexpr double kRetireAfterSeconds = 86'400;
    // How many answered requests wait to be retired; past it the oldest go
    // at the next round.
    static constexpr std::size_t kAnsweredLimit = 512;
    // How many requests refused for a date ahead of the clock are kept
    // apart from those, each until it could no longer be carried out
    // anyway; past it the ones that come due latest are let go first. A
    // phone must have sent this many with its clock ahead for one to go.
    static constexpr std::size_t kRefusedAheadLimit = 256;

    // What the companion talks to. The application hands in this desktop's
    // services (app/PhoneServices.h); the host makes none of its own, and
    // those not owned must outlive it. Empty `clock` and `computerName`
    // take the system's.
    struct Setup
    {
        // The relay under the companion's CompanionCloud: the configured
        // relay account (the development one for a development profile),
        // read afresh at each account check. None: the host never syncs.
        std::shared_ptr<pairwell::RelayDatabase> relay;
        // The account `relay` reads, which the relay dialog sets up; none
        // when the relay is not the configured account's.
        relay::RelayAccountStore *account = nullptr;
        // Where the pairing session keeps its keys.
        std::shared_ptr<pairwell::CompanionCredentialStore> credentials;
        // Emits accountChanged() whenever the relay account may have
        // changed.
        relay::RelayAccountWatcher *accountWatcher = nullptr;
        // "Now" and the pauses, which count while the computer sleeps.
        std::shared_ptr<pairwell::CompanionNearbyClock> clock;
        // The name the phone sees; computerName() by default, read once.
        std::function<QString()> computerName;
        // Where the host's nearby listener is advertised and the address it
        // listens on: tests keep both off the network.
        pairwell::CompanionNearbyAdvertiser *nearbyAdvertiser = nullptr;
        QHostAddress nearbyAddress = QHostAddress(QHostAddress::Any);
        // The runtime folder that holds the relay's private folder:
        // $XDG_RUNTIME_DIR by default; an empty text means none.
        std::optional<QString> runtimeFolder;
    };

    // `isolated` profiles use the development relay only when its gate is on.
    PhoneCompanion(QString profile, bool isolated, bool developmentRelayEnabled = false, QObject *parent = nullptr);
    PhoneCompanion(QString profile, bool isolated, bool developmentRelayEnabled, Setup setup,
                   QObject *parent = nullptr);
    ~PhoneCompanion() override;

    bool usesDevelopmentRelay() const { return m_usesDevelopmentRelay; }
    // The identity file, and the older one that is still read.
    QString identityPath() const { return m_identityPath; }
    QString legacyIdentityPath() const { return m_legacyIdentityPath; }

    // Starts the account-change watcher and the periodic loop once; later
    // calls (one per "ready") do nothing more.
    void start(Service &service);
    bool isRunning() const { return m_running; }

    // One sync round; returns at once while one runs, the service is not
    // ready or the host has no relay. Never throws: failures end in `error`.
    QCoro::Task<> sync(Service &service);
    // "Check Now": one round against the service the companion was started
    // with (nothing before start).
    void syncNow();

    // Lets the next round bind the workspace to the relay account it finds,
    // as the user chose when the relay's account is not the one the
    // workspace synced through, and starts that round. Throws a
    // pairwell::Error when the identity file cannot be written.
    void bindToCurrentAccount();

    // Switches nearby connections of this workspace on or off (only while
    // they are offered at all).
    void setNearby(bool enabled);
    // Nearby offered and not switched off by the user.
    bool nearbyEnabled() const;

    // Feature switches, read from the environment at every call; only the
    // exact text "1" turns one on, and only for a development profile.
    bool supportsPairedQuestions() const;
    bool supportsPairedPermissions() const;
    bool supportsPairedStops() const;
    bool offersNearby() const;
    bool supportsPairedThreads() const;
    bool supportsPairedCouncil() const;

    QDateTime lastSync() const { return m_lastSync; }
    QString error() const { return m_error; }
    QString pairingError() const { return m_pairingError; }
    bool syncing() const { return m_syncing; }
    const Identity &identity() const { return m_identity; }
    pairwell::CompanionHostPairingSession *pairing() const { return m_pairing.get(); }

    // The configured relay account the companion syncs with; null when the
    // relay it was given is another.
    relay::RelayAccountStore *relayAccount() const { return m_setup.account; }
    relay::RelayAccountWatcher *relayAccountWatcher() const { return m_setup.accountWatcher; }
    const std::shared_ptr<pairwell::RelayDatabase> &relayDatabase() const { return m_setup.relay; }
    // Where the relay's plaintext passes (see privateRelayFolder), made
    // private and swept by the first call. Throws PrivateRelayFolderError.
    std::filesystem::path relayFolder();

    // The computer's name as the user knows it: the pretty host name, else
    // the host name, else "Computer".
    static QString computerName();

signals:
    void started();
    void lastSyncChanged();
    void errorChanged();
    void pairingErrorChanged();
    void syncingChanged();
    void identityChanged();
    void pairingChanged();

private:
    bool supportsPairedMessages() const;
    void loadIdentity();
    // Writes `next` to the identity file and only then takes it over. Throws
    // the write's failure.
    void saveIdentity(const Identity &next);
    void invalidateAccountSession();
    void makeCloud();
    void watchAccount();
    QString runtimeFolder() const;

    void setLastSync(QDateTime value);
    void setError(QString value);
    void setPairingError(QString value);
    void setSyncing(bool value);
    void setPairing(std::shared_ptr<pairwell::CompanionHostPairingSession> value);

    // One round's account session and what it works with. Once the session
    // has ended, or the companion or the service has gone, the round ends
    // quietly where it stands: each step goes on only while it holds.
    struct Round
    {
        QPointer<PhoneCompanion> self;
        QPointer<Service> service;
        std::int64_t generation = 0;
        double began = 0; // seconds since 2001
        std::shared_ptr<pairwell::CompanionCloud> cloud;

        bool stale() const;
        // Ends the round quietly (by throwing) once it is stale.
        void goOn() const;
    };

    static QCoro::Task<> poll(QPointer<PhoneCompanion> self, QPointer<Service> service);
    static QCoro::Task<> round(QPointer<PhoneCompanion> self, QPointer<Service> service);
    // The round's steps, in their order.
    // Binds the relay account (one that changed ends the round), prepares the
    // relay and refreshes the pairing.
    static QCoro::Task<> prepare(Round round);
    // Publishes the workspace as the phone sees it; returns what it read.
    static QCoro::Task<companion::TicketSnapshot> publishWorkspace(Round round);
    // Answers the phone's pending requests: refuses the records that cannot
    // be read and carries out the others in their order. True when any came.
    static QCoro::Task<bool> answerRequests(Round round);
    // One request's answer: refused for its date, carried out, or none yet
    // when it failed fewer times than it is answered for.
    static QCoro::Task<std::optional<pairwell::PhoneReceipt>> carryOut(Round round, pairwell::PhoneRequest request);
    // Sweeps the expired control records and retires the answered requests.
    static QCoro::Task<> sweep(Round round);
    static QCoro::Task<> syncFiles(QPointer<PhoneCompanion> self, const companion::TicketSnapshot &ticket,
                                   std::int64_t generation, QPointer<Service> service);
    static QCoro::Task<> refreshPairing(QPointer<PhoneCompanion> self, std::string account, std::int64_t generation,
                                        QPointer<Service> service);
    static QCoro::Task<> publishQuestions(QPointer<PhoneCompanion> self, const companion::TicketSnapshot &ticket,
                                          std::int64_t generation);

    companion::ProjectionSwitches projectionSwitches() const;
    pairwell::PhoneSnapshot project(const companion::TicketSnapshot &ticket) const;

    // A failure that ends the round as a whole rather than one request or
    // command: the service not ready or closed, the relay's transient
    // codes, the account changed.
    static bool passesByItself(const std::exception_ptr &error, const Service *service);
    // A listed file that is gone or does not match its listing.
    static bool isLostFile(const std::exception_ptr &error);
    // Counts one more failure of `id`; true once it has failed often enough.
    static bool countFailure(std::map<std::string, int> &failures, const std::string &id);
    // A pairing failure of the round of `generation`, shown when that
    // account session still holds.
    void showPairingFailure(const std::exception_ptr &error, std::int64_t generation);
    template <class Authenticated, class Apply>
    static QCoro::Task<std::optional<pairwell::CompanionPairedMessageReceipt>>
    handleCommand(QPointer<PhoneCompanion> self, QPointer<Service> service, std::int64_t generation,
                  Authenticated command, Apply apply);
    // Keeps the first failure a round left behind for `error`, and logs
    // what was left: `what` ("phone request") and its id. Returns the
    // failure's description.
    std::string noteSkipped(const char *what, const std::string &id, const std::exception_ptr &error);
    // Ends the round, saying so, once it has run past kRoundBudget.
    void checkRoundBudget(double beganAt) const;
    // Writes a receipt. One that fails other than by passing by itself is
    // noted and counted, and given up after its third failure; a final one
    // is remembered for retiring. With `countsTransportFailures`, a relay
    // failure that would pass by itself (a reply that broke off among
    // them) is counted so too, rather than ending the round.
    static QCoro::Task<> answer(QPointer<PhoneCompanion> self, QPointer<Service> service,
                                pairwell::PhoneReceipt receipt, bool countsTransportFailures = false);
    bool answerGivenUp(const pairwell::Uuid &requestID) const;
    // Deletes the records of requests answered long enough ago.
    static QCoro::Task<> retireAnswered(QPointer<PhoneCompanion> self, std::int64_t generation,
                                        QPointer<Service> service, double roundBegan);
    // Keeps `id`, refused for its date ahead of the clock, until `until`
    // (seconds since 2001), within kRefusedAheadLimit.
    void keepRefusedAhead(const std::string &id, double until);
    // Lets go of the requests refused for their date ahead whose time has
    // passed at `now`.
    void letGoOfRefusedAhead(double now);
    bool refusedAhead(const std::string &id) const { return m_refusedAhead.contains(id); }
    // Writes the identity file with the answered requests, when they changed.
    void saveAnswered();
    // Writes the identity file: `identity` with the answered requests.
    void writeState(const Identity &identity);

    QString m_profile;
    QString m_identityPath;
    QString m_legacyIdentityPath;
    bool m_usesDevelopmentRelay = false;
    Setup m_setup;
    std::filesystem::path m_relayFolder;
    bool m_relayFolderReady = false;
    // The identity file did not read: it goes aside before the first save.
    bool m_keepAside = false;
    std::shared_ptr<pairwell::CompanionCloud> m_cloud;
    bool m_running = false;
    QPointer<Service> m_service;

    std::int64_t m_accountGeneration = 0;
    // Task file id → SHA-256 of the content uploaded in this account session.
    std::map<std::string, std::string> m_uploadedFiles;
    Identity m_identity;
    QDateTime m_lastSync;
    QString m_error;
    bool m_syncing = false;
    std::shared_ptr<pairwell::CompanionHostPairingSession> m_pairing;
    QString m_pairingError;

    // Failures that did not pass by themselves, for this account session:
    // phone requests and paired commands by id, files by (id, sha256).
    std::map<std::string, int> m_requestFailures;
    std::map<std::string, int> m_commandFailures;
    std::set<std::pair<std::string, std::string>> m_skippedFiles;
    // The first failure the running round left behind.
    std::optional<QString> m_skipped;
    // Receipts and retirings that failed, by request id, for this account
    // session.
    std::map<std::string, int> m_answerFailures;
    std::map<std::string, int> m_retireFailures;
    // Request id → when its final receipt was written (seconds since 2001),
    // until its record is retired; kept in the identity file.
    std::map<std::string, double> m_answered;
    // Request id → until when a request refused for its date ahead of the
    // clock is refused again if it comes back (seconds since 2001): it was
    // never carried out, so no request key answers a copy put back once its
    // date has come. Kept in the identity file, apart from m_answered, so
    // that neither pushes the other out.
    std::map<std::string, double> m_refusedAhead;
    // Either of the two changed since the identity file was written.
    bool m_answeredChanged = false;
};

} // namespace quillmere
