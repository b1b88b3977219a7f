#pragma once

#include "pairwell/companion/cloud/CompanionTransport.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/enrollment/CompanionCredentialVault.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/companion/nearby/CompanionNearbyDiscovery.h"
#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSaved.h"
#include "pairwell/companion/runactions/CompanionCouncilRequest.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"
#include "pairwell/json/Uuid.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// The phone's end of pairing with the computer, built here as the peer of
// the computer's session (the phone app lies outside this system): it pairs
// by code, keeps its state in the keyring, learns of approval, decline and
// revocation, keeps the nearby pins current, carries one command over the
// nearby channel, prepares commands and opens the computer's replies.
//
// Confined to the main thread. Every state change is saved in the keyring
// before it is taken over; `syncing` keeps refreshes apart.
class CompanionDevicePairingSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(bool waitingForHost READ waitingForHost NOTIFY savedChanged)
    Q_PROPERTY(std::optional<pairwell::CompanionDate> requestExpiresAt READ requestExpiresAt NOTIFY savedChanged)
    Q_PROPERTY(std::optional<std::string> deviceName READ deviceName NOTIFY savedChanged)
    Q_PROPERTY(std::optional<std::string> verificationCode READ verificationCode NOTIFY savedChanged)
    Q_PROPERTY(std::optional<pairwell::CompanionGrant> grant READ grant NOTIFY savedChanged)
    Q_PROPERTY(bool canPrepareMessages READ canPrepareMessages NOTIFY savedChanged)
    Q_PROPERTY(bool canAnswerQuestions READ canAnswerQuestions NOTIFY savedChanged)
    Q_PROPERTY(bool canStopRuns READ canStopRuns NOTIFY savedChanged)
    Q_PROPERTY(bool canDecidePermissions READ canDecidePermissions NOTIFY savedChanged)
    Q_PROPERTY(bool canUseCouncil READ canUseCouncil NOTIFY savedChanged)
    Q_PROPERTY(bool canReadTaskThreads READ canReadTaskThreads NOTIFY savedChanged)
    Q_PROPERTY(bool wasDeclined READ wasDeclined NOTIFY savedChanged)
    Q_PROPERTY(bool wasRevoked READ wasRevoked NOTIFY savedChanged)
    Q_PROPERTY(bool hasCurrentNearbyPin READ hasCurrentNearbyPin NOTIFY savedChanged)

public:
    using Saved = CompanionDevicePairingSaved;

    // The nearby exchange's time limit, from its start to the reply.
    static constexpr std::chrono::seconds kNearbyLimit{4};
    static constexpr std::chrono::seconds kNearbyLimitWaitingForOutput{12};
    // The phone's pin is advertised again once less than this is left.
    static constexpr double kPinRenewalSeconds = 300;

    struct Options
    {
        // "The current time" of every operation, and the nearby exchange's
        // time limits.
        std::shared_ptr<CompanionNearbyClock> clock = CompanionNearbyClock::system();
        // How the computer's advertised name is found; not owned, and kept
        // until its last lookup ends, which may be after the exchange that
        // asked gave up. Without one, nothing nearby is reachable.
        CompanionNearbyResolver *resolver = nullptr;
    };

    // Loads the saved state. Throws the vault's errors, the decoder's, or
    // CompanionPairingError's wrongWorkspace for a state of another
    // workspace or account.
    CompanionDevicePairingSession(std::shared_ptr<CompanionControlTransport> transport, CompanionCredentialVault vault,
                                  const Uuid &workspaceID, std::string accountID, Options options,
                                  QObject *parent = nullptr);
    ~CompanionDevicePairingSession() override;

    bool syncing() const { return m_syncing; }
    const Saved &saved() const { return m_saved; }
    bool waitingForHost() const { return m_saved.pending.has_value(); }
    std::optional<CompanionDate> requestExpiresAt() const;
    std::optional<std::string> deviceName() const;
    std::optional<std::string> verificationCode() const;
    std::optional<CompanionGrant> grant() const;
    bool canPrepareMessages() const;
    bool canAnswerQuestions() const;
    bool canStopRuns() const;
    bool canDecidePermissions() const;
    bool canUseCouncil() const;
    bool canReadTaskThreads() const;
    bool wasDeclined() const { return m_saved.declinedAt.has_value(); }
    bool wasRevoked() const { return m_saved.revokedAt.has_value(); }
    bool hasCurrentNearbyPin() const;

    const std::optional<CompanionNearbyPin> &nearbyHostPin() const { return m_nearbyHostPin; }
    const std::optional<CompanionControlRecord> &nearbyAdvertisement() const { return m_nearbyAdvertisement; }
    std::size_t nearbyRequests() const { return m_nearbyRequests.size(); }
    std::int64_t nearbyGeneration() const { return m_nearbyGeneration; }

    // Starts (or starts again) pairing from a code the user typed or scanned,
    // then refreshes. Throws the code's and the request's refusals with
    // nothing changed, or the refresh's errors with the request kept.
    QCoro::Task<> request(std::string code, std::string deviceName);
    // One exchange with the relay: revocation, the request sent again while
    // it lives, the computer's answer, expiry.
    QCoro::Task<> refresh();
    // Deletes the keyring item (a missing one too) and forgets everything;
    // nothing is sent to the computer.
    void forgetPairing();

    // The computer's pin read from the relay, and this phone's advertised.
    QCoro::Task<> refreshNearby();
    // Carries one prepared record to the computer over the pinned nearby
    // channel and gives its reply record.
    QCoro::Task<CompanionControlRecord> nearbyControl(CompanionControlRecord record, bool waitingForOutput);
    void stopNearby();

    // Commands for one run, each prepared under the current grant at the
    // current time; the caller sends `record` through the relay or nearby.
    CompanionPairedMessage prepareMessage(std::string taskID, std::string runID, std::int64_t taskRevision,
                                          std::string_view text) const;
    CompanionPairedStop prepareStop(std::string taskID, std::string runID, std::int64_t revision) const;
    CompanionPairedAnswer prepareAnswer(const CompanionPairedQuestion &question,
                                        const std::map<std::string, std::vector<std::string>> &choices,
                                        std::optional<bool> allow) const;
    CompanionTaskThreadRequest prepareThreadRequest(std::string taskID, std::string runID, std::int64_t revision,
                                                    std::optional<std::string> before) const;
    CompanionTaskThreadRequest watchThread(std::string taskID, std::string runID, std::int64_t revision,
                                           std::optional<std::string> after) const;
    CompanionPairedCouncilRequest prepareCouncilRequest(std::string taskID, std::string runID, std::int64_t revision,
                                                        CompanionCouncilCommand intent) const;
    // The computer's replies, checked against what was sent.
    CompanionPairedMessageReceipt readMessageReceipt(const CompanionControlRecord &record,
                                                     const CompanionPairedMessage &message) const;
    CompanionPairedMessageReceipt readStopReceipt(const CompanionControlRecord &record,
                                                  const CompanionPairedStop &stop) const;
    CompanionPairedMessageReceipt readAnswerReceipt(const CompanionControlRecord &record,
                                                    const CompanionPairedAnswer &answer) const;
    CompanionTaskThreadPage readThreadPage(const CompanionControlRecord &record,
                                           const CompanionTaskThreadRequest &request) const;
    CompanionCouncilReply readCouncilReply(const CompanionControlRecord &record,
                                           const CompanionPairedCouncilRequest &request) const;
    // The questions the computer forwarded to this phone, one per agent
    // request, newest first.
    QCoro::Task<std::vector<CompanionPairedQuestion>> questions();

signals:
    // Every write of the saved state, equal or not: every derived property
    // reads it.
    void savedChanged();
    void syncingChanged(bool syncing);

private:
    CompanionDate now() const { return m_options.clock->now(); }
    void setSyncing(bool syncing);
    // Saves `next` and only then takes it over; a new grant ends the nearby
    // work of the old one.
    void persist(Saved next);
    QCoro::Task<std::optional<CompanionControlRecord>> revocation(CompanionPairedDevice device);
    // The paired state every command needs, or untrustedDevice.
    const CompanionPairedDevice &paired() const;
    QCoro::Task<CompanionControlRecord> exchange(CompanionControlRecord record, CompanionNearbyIdentity identity,
                                                 json::Bytes hostPin, std::string serviceName,
                                                 std::chrono::milliseconds limit, std::stop_token stop);

    std::shared_ptr<CompanionControlTransport> m_transport;
    CompanionCredentialVault m_vault;
    Options m_options;
    std::optional<CompanionControlRecord> m_nearbyAdvertisement;
    std::optional<CompanionNearbyPin> m_nearbyHostPin;
    // The exchanges in flight, each stopped through its own source.
    std::map<Uuid, std::shared_ptr<std::stop_source>> m_nearbyRequests;
    std::int64_t m_nearbyGeneration = 0;
    Uuid m_workspaceID;
    std::string m_accountID;
    Saved m_saved;
    bool m_syncing = false;
};

} // namespace pairwell
