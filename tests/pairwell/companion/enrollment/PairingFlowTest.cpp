#include "EnrollmentFixtures.h"
#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionCredentialVault.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using Role = CompanionCredentialVault::Role;

namespace {

// What travels between the ends goes through JSON, as over the relay.
CompanionControlRecord overTheWire(const CompanionControlRecord &record)
{
    return json::decodeAs<CompanionControlRecord>(json::parse(json::write(encode(record))));
}

CompanionCommand stopCommand(const CompanionGrant &grant, CompanionDate now)
{
    return CompanionCommand{.version = CompanionCommand::kVersion,
                            .id = Uuid::generate(),
                            .workspaceID = grant.workspaceID,
                            .deviceID = grant.deviceID,
                            .generation = grant.generation,
                            .taskID = "task-7",
                            .runID = "run-3",
                            .expectedTaskRevision = 12,
                            .expiresAt = now.addingSeconds(120),
                            .operation = CompanionCommand::Stop{}};
}

} // namespace

// Invitation → code → proposal → grant → paired device → authorized command
// → revocation → refused command, with both ends keeping their state in
// their vaults between steps.
TEST(PairingFlow, PairsAuthorizesRevokesAndRefuses)
{
    const auto store = std::make_shared<InMemoryCredentialStore>();
    const CompanionCredentialVault hostVault(Role::host, kWorkspace, kAccount, store);
    const CompanionCredentialVault phoneVault(Role::device, kWorkspace, kAccount, store);
    CompanionDate now = kNow;

    // The computer offers pairing: the key is stored before the code is shown.
    CompanionHostEnrollment host =
        hostVault.load<CompanionHostEnrollment>().value_or(CompanionHostEnrollment(kWorkspace, kAccount));
    const auto invitation = host.invitation(now);
    hostVault.save(host);
    const std::string code = CompanionPairingCode::encode(invitation);

    // The phone reads the code and sends its request.
    now = now.addingSeconds(20);
    ASSERT_TRUE(CompanionPairingCode::hasPrefix(code));
    phoneVault.save(CompanionDeviceEnrollment(code, kWorkspace, kAccount, kDevice, "Ada’s phone", now));
    const auto request = overTheWire(phoneVault.load<CompanionDeviceEnrollment>()->request());

    // The computer shows the request and the user approves it.
    now = now.addingSeconds(15);
    host = *hostVault.load<CompanionHostEnrollment>();
    EXPECT_EQ(host.proposal(request, invitation, now).name, "Ada’s phone");
    host.approve(request, invitation, {CompanionCommandScope::stop, CompanionCommandScope::message}, now);
    hostVault.save(host);
    const auto answer = host.pendingResponses().front();
    host.markDelivered(answer);
    hostVault.save(host);

    // The phone accepts the answer and becomes a paired device.
    now = now.addingSeconds(3);
    const auto paired = phoneVault.load<CompanionDeviceEnrollment>()->accept(overTheWire(answer), now);
    phoneVault.save(paired);
    const auto phone = *phoneVault.load<CompanionPairedDevice>();
    EXPECT_TRUE(phone.supportsStopRequests());

    // A stop command, signed and sealed by the phone, opened and authorized by the computer.
    host = *hostVault.load<CompanionHostEnrollment>();
    const auto signedCommand = phone.sign(stopCommand(phone.grant(), now));
    const auto key = phone.key();
    const auto frame = CompanionSecureFrame::seal(signedCommand, signedCommand.command.id,
                                                  CompanionSecureFrame::Purpose::command, phone.grant(), key.view());
    const auto credentials = host.credentials(kDevice);
    const auto received = json::decodeAs<CompanionSecureFrame>(json::parse(json::write(encode(frame))))
                              .open<SignedCompanionCommand>(CompanionSecureFrame::Purpose::command, credentials.grant,
                                                            credentials.trafficKey.view());
    EXPECT_EQ(
        CompanionCommandAuthorization::authenticate(received, host.registry().grant(kDevice), kWorkspace, kAccount)
            .size(),
        32u);

    // The user revokes the phone; it learns so from the sealed revocation.
    now = now.addingSeconds(60);
    host.revoke(kDevice, now);
    hostVault.save(host);
    host = *hostVault.load<CompanionHostEnrollment>();
    const auto revocation = overTheWire(host.pendingResponses().back());
    const auto revokedAt =
        json::decodeAs<CompanionSecureFrame>(json::parse(text(revocation.body)))
            .open<CompanionDate>(CompanionSecureFrame::Purpose::revocation, phone.grant(), phone.key().view());
    EXPECT_EQ(revokedAt, now);

    // The same command is refused now, and nothing more can be sealed to the phone.
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] {
                  CompanionCommandAuthorization::authenticate(received, host.registry().grant(kDevice), kWorkspace,
                                                              kAccount);
              }),
              CompanionAuthorizationError::Code::revokedDevice);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { host.credentials(kDevice); }),
              CompanionAuthorizationError::Code::revokedDevice);
}

} // namespace pairwell::test
