#pragma once

// The computer's run-action operations over its pairing state: they turn a
// paired phone's command record into an authenticated request, and the
// computer's answers (receipts, thread pages, council replies, forwarded
// questions) into signed records sealed for that phone. Pure functions of the
// enrollment, their arguments and the caller's `now`: they change nothing,
// and make up only a forwarded question's id and each frame's nonce.
//
// Refusals are CompanionAuthorizationError, CompanionControlTransportError
// (a record's body), the JSON decoder's error (a body that is no frame) and
// crypto::CryptoError (a frame that does not open), in the order of the
// checks; the three issued checks never fail.

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/companion/runactions/CompanionCouncilRequest.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"

namespace pairwell::CompanionHostRunActions {

// A command record of the workspace's paired device, opened, verified and of
// the operation the function takes; any other operation is invalidPayload.
// Messages and answers are returned without looking at their content (the
// phone checked it before signing; the service decides whether it still
// applies). A stop must expire within 300 s of `now`; stops, thread and
// council requests must also pass the command's currency check.
CompanionAuthenticatedMessage authenticateMessage(const CompanionHostEnrollment &host,
                                                  const CompanionControlRecord &record, CompanionDate now);
CompanionAuthenticatedAnswer authenticateAnswer(const CompanionHostEnrollment &host,
                                                const CompanionControlRecord &record, CompanionDate now);
CompanionAuthenticatedStop authenticateStop(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                                            CompanionDate now);
CompanionAuthenticatedThreadRequest authenticateThreadRequest(const CompanionHostEnrollment &host,
                                                              const CompanionControlRecord &record, CompanionDate now);
CompanionAuthenticatedCouncilRequest authenticateCouncilRequest(const CompanionHostEnrollment &host,
                                                                const CompanionControlRecord &record,
                                                                CompanionDate now);

// The signed receipt for an authenticated command, sealed in a `receipt`
// record under the command's id that lives a day. A receipt for another
// command or fingerprint, or a command of an earlier pairing, is
// staleRequest; a receipt whose revision does not fit its outcome is
// invalidPayload.
CompanionControlRecord messageReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                      const CompanionAuthenticatedMessage &message, CompanionDate now);
CompanionControlRecord answerReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                     const CompanionAuthenticatedAnswer &answer, CompanionDate now);
CompanionControlRecord stopReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                   const CompanionAuthenticatedStop &stop, CompanionDate now);

// A page or council reply, checked against the request, signed and sealed in
// a record under the command's id that lives 600 s. A grant of another
// generation or without the scope is revokedDevice.
CompanionControlRecord sealThreadPage(const CompanionHostEnrollment &host, const CompanionTaskThreadPage &page,
                                      const CompanionAuthenticatedThreadRequest &request, CompanionDate now);
CompanionControlRecord sealCouncilReply(const CompanionHostEnrollment &host, const CompanionCouncilReply &reply,
                                        const CompanionAuthenticatedCouncilRequest &request, CompanionDate now);

// A question for one device, in an `attention` record of a new id that lives
// 600 s; a grant without the question's scope is scopeDenied.
CompanionControlRecord sealQuestion(const CompanionHostEnrollment &host, const CompanionPairedQuestion &question,
                                    const Uuid &deviceID, CompanionDate now);

// Whether a record already listed for the device is a valid, host-signed
// answer to the command, so the command is not carried out twice. What the
// answer says is not looked at. Never throws.
bool issuedReceipt(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                   const CompanionCommand &command, const json::Bytes &fingerprint, CompanionDate now);
bool issuedThreadPage(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                      const CompanionAuthenticatedThreadRequest &request, CompanionDate now);
bool issuedCouncilReply(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                        const CompanionAuthenticatedCouncilRequest &request, CompanionDate now);

} // namespace pairwell::CompanionHostRunActions
