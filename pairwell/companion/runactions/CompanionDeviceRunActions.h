#pragma once

// The phone's run-action operations over its paired state. The prepare
// operations build a command for one run, test it by the computer's own
// rules, sign and seal it, and return it in a `command` record with its
// fingerprint; the caller sends `record` and keeps the result to match the
// reply. The read and open operations take a record the computer sent,
// verify it with the computer's key and that it answers the very command
// kept, and return its content. Pure functions of the device, their arguments
// and the caller's `now`; each prepare draws one new command id.
//
// Refusals are CompanionAuthorizationError, CompanionControlTransportError
// (a record's body), the JSON decoder's error and crypto::CryptoError (a
// frame that does not open), in the order of the checks.

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/enrollment/CompanionPairedDevice.h"
#include "pairwell/companion/runactions/CompanionCouncilRequest.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pairwell::CompanionDeviceRunActions {

// Every prepare operation needs its scope supported (the computer's key known
// and the scope granted), else scopeDenied.

// The text is sent trimmed of white space and line breaks; it must keep
// something and stay within 10,000 UTF-16 code units. Lives a day.
CompanionPairedMessage prepareMessage(const CompanionPairedDevice &device, std::string taskID, std::string runID,
                                      std::int64_t taskRevision, std::string_view text, CompanionDate now);
// Lives 240 s.
CompanionPairedStop prepareStop(const CompanionPairedDevice &device, std::string taskID, std::string runID,
                                std::int64_t revision, CompanionDate now);
// Answers the question's choices (`allow` absent; lives an hour) or decides
// its permission request (`allow` present, no choices; lives 300 s); any
// other combination, or a question that fails its own bounds, is
// invalidPayload.
CompanionPairedAnswer prepareAnswer(const CompanionPairedDevice &device, const CompanionPairedQuestion &question,
                                    const std::map<std::string, std::vector<std::string>> &choices,
                                    std::optional<bool> allow, CompanionDate now);
// Lives 300 s; the intent must fit its action and the run id.
CompanionPairedCouncilRequest prepareCouncilRequest(const CompanionPairedDevice &device, std::string taskID,
                                                    std::string runID, std::int64_t revision,
                                                    CompanionCouncilCommand intent, CompanionDate now);
// A read of one page (older than `before` when given), or a watch from a
// cursor; both live 300 s and need the `readThread` scope. A watch's result
// has no `before`.
using ThreadOperation = std::variant<CompanionCommand::ReadThread, CompanionCommand::WatchThread>;
CompanionTaskThreadRequest prepareThread(const CompanionPairedDevice &device, std::string taskID, std::string runID,
                                         std::int64_t revision, ThreadOperation operation, CompanionDate now);
CompanionTaskThreadRequest prepareThreadRequest(const CompanionPairedDevice &device, std::string taskID,
                                                std::string runID, std::int64_t revision,
                                                std::optional<std::string> before, CompanionDate now);

// A question the computer forwarded, checked and verified.
CompanionPairedQuestion openQuestion(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                     CompanionDate now);

// The computer's reply to a kept request. A page or council reply naming
// another request, fingerprint or expiry is invalidSignature, as is a bad
// signature; a receipt naming another command or fingerprint is
// invalidPayload, as is a council reply for another task, run or action.
CompanionTaskThreadPage readThreadPage(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                       const CompanionTaskThreadRequest &request, CompanionDate now);
CompanionCouncilReply readCouncilReply(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                       const CompanionPairedCouncilRequest &request, CompanionDate now);
// The message and answer readers need no scope, and refuse everything with
// invalidPayload while the computer's key is unknown; the stop reader needs
// the `stop` scope.
CompanionPairedMessageReceipt readMessageReceipt(const CompanionPairedDevice &device,
                                                 const CompanionControlRecord &record,
                                                 const CompanionPairedMessage &message, CompanionDate now);
CompanionPairedMessageReceipt readAnswerReceipt(const CompanionPairedDevice &device,
                                                const CompanionControlRecord &record,
                                                const CompanionPairedAnswer &answer, CompanionDate now);
CompanionPairedMessageReceipt readStopReceipt(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                              const CompanionPairedStop &stop, CompanionDate now);

} // namespace pairwell::CompanionDeviceRunActions
