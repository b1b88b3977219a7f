#pragma once

#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/runactions/CompanionCouncilReply.h"
#include "pairwell/companion/runactions/CompanionCouncilRequest.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"
#include "service/records/Workspace.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
class Service;
}

namespace quillmere::companion {

using PairedReceipt = pairwell::CompanionPairedMessageReceipt;

// "paired:" + device + ":" + generation + ":" + command id: the same command
// always makes the same key, so the service answers a repeat with its first
// reply.
std::string pairedRequestKey(const pairwell::CompanionCommand &command);

// The command's expiry as the service reads it: UTC, whole seconds, "Z"; the
// fraction is dropped, never rounded past the expiry.
std::string expiryText(pairwell::CompanionDate expiresAt);

// A paired phone's message, stop and answer carried to the run. No receipt
// leaves the command for a later round; failures no receipt stands for are
// thrown.
QCoro::Task<std::optional<PairedReceipt>> applyPairedMessage(pairwell::CompanionAuthenticatedMessage message,
                                                             Service &service);
QCoro::Task<std::optional<PairedReceipt>> applyPairedStop(pairwell::CompanionAuthenticatedStop stop,
                                                          Service &service);
QCoro::Task<std::optional<PairedReceipt>> applyPairedAnswer(pairwell::CompanionAuthenticatedAnswer answer,
                                                            Service &service);

// A page of the run's conversation; a changed page when the task or run
// moved on.
QCoro::Task<pairwell::CompanionTaskThreadPage> readThreadPage(pairwell::CompanionAuthenticatedThreadRequest request,
                                                              Service &service);
// The council's answer; a service failure becomes the reply's error.
QCoro::Task<pairwell::CompanionCouncilReply> handleCouncil(pairwell::CompanionAuthenticatedCouncilRequest request,
                                                           Service &service);

// 64 hexadecimal digits as 32 bytes; none otherwise.
std::optional<pairwell::json::Bytes> hexBytes(std::string_view text);

// The open questions and permission requests of assigned runs, in run order.
std::vector<pairwell::CompanionPairedQuestion> collectQuestions(const Workspace &workspace, bool questions,
                                                                bool permissions);

} // namespace quillmere::companion
