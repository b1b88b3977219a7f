#pragma once

#include "pairwell/companion/cloud/CompanionTransport.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/enrollment/CompanionCredentialVault.h"
#include "pairwell/companion/enrollment/CompanionDeviceRegistry.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/companion/nearby/CompanionNearbyDiscovery.h"
#include "pairwell/companion/runactions/CompanionCouncilRequest.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"
#include "pairwell/json/Uuid.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pairwell {

class CompanionNearbyListener;

// The computer's end of pairing a phone with one workspace of one relay
// account, and of everything the paired phones send it: it opens invitations,
// shows the answering phone's verification code, approves or declines it,
// revokes devices, publishes the nearby listener, and answers the phones'
// commands, thread reads and council requests with sealed, signed replies.
//
// Confined to the main thread. Every change of the pairing state is made on a
// copy, saved in the keyring and only then taken over: a failed save leaves
// both as they were. The transport rounds (refresh, approve and decline, the
// command, question, thread and council rounds) share the busy flag
// `syncing`; a round that finds it set returns at once, while approve and
// decline refuse. Nearby publishing has a flag of its own.
class CompanionHostPairingSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<std::string> code READ code NOTIFY codeChanged)
    Q_PROPERTY(std::optional<pairwell::CompanionDate> expiresAt READ expiresAt NOTIFY expiresAtChanged)
    Q_PROPERTY(std::optional<pairwell::CompanionEnrollmentProposal> candidate READ candidate NOTIFY candidateChanged)
    Q_PROPERTY(std::optional<std::string> verificationCode READ verificationCode NOTIFY candidateChanged)
    Q_PROPERTY(std::vector<pairwell::CompanionDeviceRegistry::Device> devices READ devices NOTIFY enrollmentChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)

public:
    using Device = CompanionDeviceRegistry::Device;

    // The caller's work for each kind of request; an empty function switches
    // that kind off. A receipt handler that gives none declines the command:
    // nothing is sent and the command stays for a later round.
    using MessageHandler =
        std::function<QCoro::Task<std::optional<CompanionPairedMessageReceipt>>(CompanionAuthenticatedMessage)>;
    using AnswerHandler =
        std::function<QCoro::Task<std::optional<CompanionPairedMessageReceipt>>(CompanionAuthenticatedAnswer)>;
    using StopHandler =
        std::function<QCoro::Task<std::optional<CompanionPairedMessageReceipt>>(CompanionAuthenticatedStop)>;
    using ThreadHandler = std::function<QCoro::Task<CompanionTaskThreadPage>(CompanionAuthenticatedThreadRequest)>;
    using CouncilHandler = std::function<QCoro::Task<CompanionCouncilReply>(CompanionAuthenticatedCouncilRequest)>;

    // Work per device and round.
    static constexpr int kCommandsPerRound = 12;
    static constexpr int kQuestionsPerRound = 8;
    static constexpr int kThreadReadsPerRound = 6;
    static constexpr int kCouncilRequestsPerRound = 6;
    static constexpr std::size_t kNearbyDevices = 12;
    // A question record is sent again once this little of its life is left.
    static constexpr double kQuestionRenewalSeconds = 90;
    // A nearby pin is advertised again once less than this is left.
    static constexpr double kPinRenewalSeconds = 300;

    struct Options
    {
        // "The current time" of every operation, and the nearby listener's.
        std::shared_ptr<CompanionNearbyClock> clock = CompanionNearbyClock::system();
        // Where the nearby listener's name is advertised; not owned.
        CompanionNearbyAdvertiser *advertiser = nullptr;
        // Where the nearby listener listens: every address by default; tests
        // bind 127.0.0.1.
        QHostAddress listenAddress = QHostAddress(QHostAddress::Any);
    };

    // Loads the host state from the vault, or makes a fresh signing key
    // (saved with the first offer, decision, delivery or revocation). Throws
    // the vault's errors, the decoder's, or CompanionPairingError's
    // wrongWorkspace for a state of another workspace or account.
    CompanionHostPairingSession(std::shared_ptr<CompanionControlTransport> transport, CompanionCredentialVault vault,
                                const Uuid &workspaceID, std::string accountID, Options options,
                                QObject *parent = nullptr);
    ~CompanionHostPairingSession() override;

    // The paired devices that are not revoked, oldest approval first.
    std::vector<Device> devices() const;
    // The relay user a paired device (revoked or not) writes as, when its
    // enrollment request named one: the records written to it name it too.
    std::optional<std::string> relayUserOf(const Uuid &deviceID) const;
    // The six digits of the answering phone's request; none without a
    // validated candidate.
    std::optional<std::string> verificationCode() const;
    const std::optional<CompanionEnrollmentProposal> &candidate() const { return m_candidate; }
    // The open invitation's pairing code and expiry.
    const std::optional<std::string> &code() const { return m_code; }
    const std::optional<CompanionDate> &expiresAt() const { return m_expiresAt; }
    bool syncing() const { return m_syncing; }
    bool publishingNearby() const { return m_publishingNearby; }
    std::int64_t nearbyGeneration() const { return m_nearbyGeneration; }
    const CompanionNearbyListener &nearbyListener() const { return *m_nearbyListener; }
    // The host's raw Ed25519 public key: the key phones verify its replies by.
    json::Bytes hostPublicKey() const;

    // Opens a new invitation (an earlier one stops being recognised). Throws
    // the vault's errors; nothing changes then.
    void offer();
    void cancelOffer();
    // Account check, delivery of the queued answers, and the search for the
    // phone's answer to the open invitation.
    QCoro::Task<> refresh();
    QCoro::Task<> approve(std::set<CompanionCommandScope> scopes);
    QCoro::Task<> decline();
    // Queues the device's revocation for the next delivery; a device without
    // a grant in force is left as it is.
    void revoke(const Uuid &deviceID);
    void stopNearby();

    // Makes the computer reachable over the local network by its paired
    // devices, a second road beside the relay: certificate pins are
    // exchanged through the relay, then a listener on the local network
    // serves their messages, answers, stops and thread pages. `message` is
    // required; a handler left empty switches its kind of request off there.
    QCoro::Task<> publishNearby(MessageHandler message, AnswerHandler answer, StopHandler stop,
                                ThreadHandler openThread);
    // The command round over the relay: messages, answers and stops.
    QCoro::Task<> receiveMessages(AnswerHandler answer, StopHandler stop, MessageHandler apply);
    // One live question record per open question for each device that may
    // answer it; the order of `questions` decides which a device receives.
    QCoro::Task<> publishQuestions(std::vector<CompanionPairedQuestion> questions);
    QCoro::Task<> receiveThreadRequests(ThreadHandler handler);
    QCoro::Task<> receiveCouncilRequests(CouncilHandler handler);

signals:
    // Every assignment of the host state, equal or not: `devices` reads it.
    void enrollmentChanged();
    void candidateChanged();
    void codeChanged();
    void expiresAtChanged();
    void syncingChanged(bool syncing);

private:
    struct NearbyHandlers;

    CompanionDate now() const { return m_options.clock->now(); }
    void setCandidate(std::optional<CompanionEnrollmentProposal> candidate);
    void setCode(std::optional<std::string> code);
    void setExpiresAt(std::optional<CompanionDate> expiresAt);
    void setSyncing(bool syncing);
    // Saves `next` and only then takes it over.
    void commit(CompanionHostEnrollment next);

    QCoro::Task<> verifyAccount();
    QCoro::Task<> deliverResponses();
    QCoro::Task<> decide(std::optional<std::set<CompanionCommandScope>> scopes);

    // Whether the device still holds credentials of `generation`.
    bool hasCredentials(const Uuid &deviceID, std::optional<std::int64_t> generation = std::nullopt) const;
    static QCoro::Task<std::optional<CompanionControlRecord>>
    serveNearby(QPointer<CompanionHostPairingSession> self, std::shared_ptr<const NearbyHandlers> handlers,
                CompanionControlRecord record, Uuid sender);

    QCoro::Task<bool> answerCommand(const CompanionControlRecord &record,
                                    const std::vector<CompanionControlRecord> &receipts, const AnswerHandler &answer,
                                    const StopHandler &stop, const MessageHandler &apply);
    // The question sealed for the device, or none when it can never be.
    std::optional<CompanionControlRecord> sealableQuestion(const CompanionPairedQuestion &question,
                                                           const Uuid &deviceID) const;
    // A round over the devices whose grant holds any of `scopes` (every
    // device when none is named), one after another, while no other round
    // runs.
    QCoro::Task<> eachDevice(std::vector<CompanionCommandScope> scopes,
                             std::function<QCoro::Task<>(const Device &)> perDevice);
    QCoro::Task<> receiveMessagesFrom(const Device &device, const AnswerHandler &answer, const StopHandler &stop,
                                      const MessageHandler &apply);
    QCoro::Task<> publishQuestionsTo(const Device &device, const std::vector<CompanionPairedQuestion> &questions);
    // One kind of request a paired device leaves for the host (a thread
    // read, a council request), and the round that answers it per device.
    template <class Request, class Reply> struct RequestRound;
    template <class Request, class Reply>
    QCoro::Task<> receiveRequests(CompanionCommandScope scope, RequestRound<Request, Reply> round);
    template <class Request, class Reply>
    QCoro::Task<> answerRequests(const Device &device, const RequestRound<Request, Reply> &round);
    RequestRound<CompanionAuthenticatedThreadRequest, CompanionTaskThreadPage> threadRound(ThreadHandler handler);
    // The handler's reply sealed for the request, or, when the request's own
    // check refuses it, the failure that asks the phone to start over.
    CompanionControlRecord sealedCouncilReply(const CompanionCouncilReply &reply,
                                              const CompanionAuthenticatedCouncilRequest &request) const;
    RequestRound<CompanionAuthenticatedCouncilRequest, CompanionCouncilReply> councilRound(CouncilHandler handler);

    std::shared_ptr<CompanionControlTransport> m_transport;
    CompanionCredentialVault m_vault;
    Options m_options;
    std::optional<CompanionPairingInvitation> m_invitation;
    // The record that answers the open invitation, as last listed.
    std::optional<CompanionControlRecord> m_request;
    // Per device, the question records sent or kept, by the question's digest,
    // ":" and its task revision.
    std::map<Uuid, std::map<json::Bytes, CompanionControlRecord>> m_attention;
    std::unique_ptr<CompanionNearbyListener> m_nearbyListener;
    // Per device, the last pin record sent to it.
    std::map<Uuid, CompanionControlRecord> m_nearbyAdvertisements;
    // Per device, until when its nearby requests are served.
    std::map<Uuid, CompanionDate> m_nearbyPeerDeadlines;
    // Raised to abandon a nearby publication under way; never lowered.
    std::int64_t m_nearbyGeneration = 0;
    bool m_publishingNearby = false;
    CompanionHostEnrollment m_enrollment;
    std::optional<CompanionEnrollmentProposal> m_candidate;
    std::optional<std::string> m_code;
    std::optional<CompanionDate> m_expiresAt;
    bool m_syncing = false;
};

} // namespace pairwell
