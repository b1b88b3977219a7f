// The phone's command surface: prepared commands and the computer's replies
// through the paired device's run actions, at one moment each, and the
// questions the computer forwarded.

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"

#include <set>

namespace pairwell {

namespace deviceActions = CompanionDeviceRunActions;

const CompanionPairedDevice &CompanionDevicePairingSession::paired() const
{
    if (!m_saved.paired)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::untrustedDevice);
    return *m_saved.paired;
}

CompanionPairedMessage CompanionDevicePairingSession::prepareMessage(std::string taskID, std::string runID,
                                                                     std::int64_t taskRevision,
                                                                     std::string_view text) const
{
    return deviceActions::prepareMessage(paired(), std::move(taskID), std::move(runID), taskRevision, text, now());
}

CompanionPairedStop CompanionDevicePairingSession::prepareStop(std::string taskID, std::string runID,
                                                               std::int64_t revision) const
{
    return deviceActions::prepareStop(paired(), std::move(taskID), std::move(runID), revision, now());
}

CompanionPairedAnswer
CompanionDevicePairingSession::prepareAnswer(const CompanionPairedQuestion &question,
                                             const std::map<std::string, std::vector<std::string>> &choices,
                                             std::optional<bool> allow) const
{
    return deviceActions::prepareAnswer(paired(), question, choices, allow, now());
}

CompanionTaskThreadRequest CompanionDevicePairingSession::prepareThreadRequest(std::string taskID, std::string runID,
                                                                               std::int64_t revision,
                                                                               std::optional<std::string> before) const
{
    return deviceActions::prepareThreadRequest(paired(), std::move(taskID), std::move(runID), revision,
                                               std::move(before), now());
}

CompanionTaskThreadRequest CompanionDevicePairingSession::watchThread(std::string taskID, std::string runID,
                                                                      std::int64_t revision,
                                                                      std::optional<std::string> after) const
{
    return deviceActions::prepareThread(paired(), std::move(taskID), std::move(runID), revision,
                                        CompanionCommand::WatchThread{.after = std::move(after)}, now());
}

CompanionPairedCouncilRequest CompanionDevicePairingSession::prepareCouncilRequest(std::string taskID,
                                                                                   std::string runID,
                                                                                   std::int64_t revision,
                                                                                   CompanionCouncilCommand intent) const
{
    return deviceActions::prepareCouncilRequest(paired(), std::move(taskID), std::move(runID), revision,
                                                std::move(intent), now());
}

CompanionPairedMessageReceipt
CompanionDevicePairingSession::readMessageReceipt(const CompanionControlRecord &record,
                                                  const CompanionPairedMessage &message) const
{
    return deviceActions::readMessageReceipt(paired(), record, message, now());
}

CompanionPairedMessageReceipt CompanionDevicePairingSession::readStopReceipt(const CompanionControlRecord &record,
                                                                             const CompanionPairedStop &stop) const
{
    return deviceActions::readStopReceipt(paired(), record, stop, now());
}

CompanionPairedMessageReceipt
CompanionDevicePairingSession::readAnswerReceipt(const CompanionControlRecord &record,
                                                 const CompanionPairedAnswer &answer) const
{
    return deviceActions::readAnswerReceipt(paired(), record, answer, now());
}

CompanionTaskThreadPage CompanionDevicePairingSession::readThreadPage(const CompanionControlRecord &record,
                                                                      const CompanionTaskThreadRequest &request) const
{
    return deviceActions::readThreadPage(paired(), record, request, now());
}

CompanionCouncilReply
CompanionDevicePairingSession::readCouncilReply(const CompanionControlRecord &record,
                                                const CompanionPairedCouncilRequest &request) const
{
    return deviceActions::readCouncilReply(paired(), record, request, now());
}

QCoro::Task<std::vector<CompanionPairedQuestion>> CompanionDevicePairingSession::questions()
{
    if (!m_saved.paired)
        co_return {};
    const CompanionPairedDevice device = *m_saved.paired;
    if (!device.allows(CompanionCommandScope::answer) && !device.allows(CompanionCommandScope::approve))
        co_return {};
    const QPointer self(this);
    const auto transport = m_transport;
    const std::string key = co_await transport->accountKey();
    pairing::alive(self);
    if (key != m_accountID)
        throw CompanionPairingError(CompanionPairingError::Code::wrongWorkspace);
    std::vector<CompanionControlRecord> records =
        co_await transport->listControls(m_workspaceID, CompanionControlKind::attention, device.grant().deviceID);
    pairing::alive(self);
    // Read under another pairing than the one that asked: nothing to show.
    if (!m_saved.paired || m_saved.paired->grant() != device.grant())
        co_return {};
    pairing::newestFirst(records);
    std::vector<CompanionPairedQuestion> found;
    std::set<json::Bytes> seen;
    for (const CompanionControlRecord &record : records) {
        auto question = pairing::attempt([&] { return deviceActions::openQuestion(device, record, now()); });
        // Of several records for one agent request the newest stands.
        if (question && seen.insert(question->requestDigest).second)
            found.push_back(std::move(*question));
    }
    co_return found;
}

} // namespace pairwell
