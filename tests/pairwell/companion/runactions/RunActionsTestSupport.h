#pragma once

// A computer and a phone paired by the enrollment code itself, and the
// values the run-action tests share.

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/companion/runactions/CompanionPairedQuestion.h"
#include "pairwell/json/Write.h"
#include "tests/pairwell/companion/AuthorizationPrinter.h"
#include "tests/pairwell/companion/enrollment/EnrollmentFixtures.h"

#include <cctype>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace runactionstest {

using namespace pairwell;
using Scope = CompanionCommandScope;
using AuthCode = CompanionAuthorizationError::Code;

// The enrollment tests' fixed values, named once for both.
using pairwell::test::kAccount;
using pairwell::test::kDevice;
using pairwell::test::kNow;
using pairwell::test::kWorkspace;
using pairwell::test::uuid;

inline const Uuid kCommandId = uuid("C0FFEE00-1234-4ABC-8DEF-0123456789AB");
inline const std::set<Scope> kAllScopes{Scope::message,    Scope::answer,     Scope::approve,
                                        Scope::stop,       Scope::readThread, Scope::council};

inline std::string text(const json::Bytes &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// 32 bytes whose Base64 text holds slashes: "////…" and "+/+/…" forms.
inline json::Bytes slashyDigest()
{
    return json::Bytes(32, 0xFF);
}

// Runs `f` and returns the authorization code it threw, or none.
template <class F> std::optional<AuthCode> refusal(F &&f)
{
    try {
        f();
    } catch (const CompanionAuthorizationError &e) {
        return e.code();
    }
    return std::nullopt;
}

// The computer's state and the phone's, made by one real pairing: an
// invitation, its code read by the phone, the computer's approval and the
// phone's acceptance of the signed grant.
struct PairedEnds
{
    CompanionHostEnrollment host;
    CompanionPairedDevice device;

    static PairedEnds pair(const std::set<Scope> &scopes = kAllScopes, CompanionDate now = kNow)
    {
        CompanionHostEnrollment host(kWorkspace, kAccount);
        CompanionPairedDevice device = pairAgain(host, scopes, now);
        return {std::move(host), std::move(device)};
    }

    // Pairs the same device again under a new invitation: its grant moves to
    // the next generation.
    static CompanionPairedDevice pairAgain(CompanionHostEnrollment &host, const std::set<Scope> &scopes,
                                           CompanionDate now)
    {
        const auto invitation = host.invitation(now);
        const CompanionDeviceEnrollment enrolling(CompanionPairingCode::encode(invitation), kWorkspace, kAccount,
                                                  kDevice, "Ada’s phone", now);
        host.approve(enrolling.request(), invitation, scopes, now);
        return enrolling.accept(host.pendingResponses().back(), now);
    }
};

// The phone's state without the computer's key, as one paired before the
// key was carried in the grant.
inline CompanionPairedDevice withoutHostKey(const CompanionPairedDevice &device)
{
    auto stored = encode(device);
    stored.erase("hostPublicKey");
    return json::decodeAs<CompanionPairedDevice>(stored);
}

// What travels between the ends goes through JSON, as over the relay.
inline CompanionControlRecord overTheWire(const CompanionControlRecord &record)
{
    return json::decodeAs<CompanionControlRecord>(json::parse(json::write(encode(record))));
}

// The failure an operation ends with, by name: an authorization code, the
// record's transport refusal, or the decoder's or the cipher's error; empty
// when it succeeds.
template <class F> std::string failureOf(F &&f)
{
    try {
        f();
    } catch (const CompanionAuthorizationError &e) {
        return std::string(caseName(e.code()));
    } catch (const CompanionControlTransportError &e) {
        return e.code() == CompanionControlTransportError::Code::invalidRecord ? "invalidRecord" : "payloadMismatch";
    } catch (const crypto::CryptoError &) {
        return "crypto";
    } catch (const json::DecodeError &) {
        return "decode";
    }
    return "";
}

inline CompanionCommand commandFor(const CompanionGrant &grant, CompanionCommand::Operation operation,
                                   double lifetime, CompanionDate now)
{
    return {.version = CompanionCommand::kVersion,
            .id = Uuid::generate(),
            .workspaceID = grant.workspaceID,
            .deviceID = grant.deviceID,
            .generation = grant.generation,
            .taskID = "task-1",
            .runID = "run-1",
            .expectedTaskRevision = 4,
            .expiresAt = now.addingSeconds(lifetime),
            .operation = std::move(operation)};
}

// A command record sealed by hand as the phone would, after `tamper` has had
// the signed command: how the computer's checks meet commands that no
// prepare operation makes.
inline CompanionControlRecord commandRecord(const CompanionPairedDevice &phone, const CompanionCommand &command,
                                            CompanionDate now,
                                            const std::function<void(SignedCompanionCommand &)> &tamper = {})
{
    SignedCompanionCommand signedCommand = phone.sign(command);
    if (tamper)
        tamper(signedCommand);
    const auto frame = CompanionSecureFrame::seal(signedCommand, command.id, CompanionSecureFrame::Purpose::command,
                                                  phone.grant(), phone.key().view());
    const std::string body = json::write(encode(frame));
    return {.id = command.id,
            .workspaceID = command.workspaceID,
            .deviceID = command.deviceID,
            .kind = CompanionControlKind::command,
            .createdAt = now,
            .expiresAt = command.expiresAt,
            .body = json::Bytes(body.begin(), body.end())};
}

// One byte of the sealed ciphertext changed, the JSON around it intact: a
// letter of its Base64 past the nonce (a slash there is written "\/").
inline CompanionControlRecord withSealedByteChanged(CompanionControlRecord record)
{
    std::size_t at = text(record.body).find(R"("sealed":")") + 10 + 30;
    while (!std::isalpha(record.body.at(at)))
        ++at;
    record.body[at] = record.body[at] == 'A' ? 'B' : 'A';
    return record;
}

// The record with its frame's signed value opened, changed and sealed again
// under the same key: a reply the computer never signed that way.
template <class Signed, class F>
CompanionControlRecord resealed(const CompanionControlRecord &record, const CompanionPairedDevice &phone,
                                CompanionSecureFrame::Purpose purpose, F &&change)
{
    const auto frame = json::decodeAs<CompanionSecureFrame>(json::parse(text(record.body)));
    const auto key = phone.key();
    Signed value = frame.open<Signed>(purpose, phone.grant(), key.view());
    change(value);
    const std::string body = json::write(encode(CompanionSecureFrame::seal(value, frame.id, purpose, phone.grant(),
                                                                           key.view())));
    CompanionControlRecord out = record;
    out.body.assign(body.begin(), body.end());
    return out;
}

inline CompanionPairedQuestion question(std::string firstText = "Which branch?")
{
    using Q = CompanionPairedQuestion::Question;
    return {.taskID = "task-1",
            .runID = "run-1",
            .taskRevision = 4,
            .requestID = "request-1",
            .requestDigest = slashyDigest(),
            .questions = {Q{.id = "branch",
                            .text = std::move(firstText),
                            .multiple = false,
                            .choices = {{.id = "main", .title = "main", .detail = ""},
                                        {.id = "dev", .title = "dev", .detail = "a/b"}}},
                          Q{.id = "checks",
                            .text = "Which checks?",
                            .multiple = true,
                            .choices = {{.id = "lint", .title = "Lint", .detail = ""},
                                        {.id = "unit", .title = "Unit", .detail = ""},
                                        {.id = "e2e", .title = "End to end", .detail = ""}}}},
            .permission = std::nullopt};
}

inline CompanionPairedQuestion permissionRequest()
{
    CompanionPairedQuestion q = question();
    q.requestID = "request-2";
    q.questions.clear();
    q.permission = CompanionPairedQuestion::Permission{.title = "Run npm test?", .details = "in /work/app"};
    return q;
}

} // namespace runactionstest
