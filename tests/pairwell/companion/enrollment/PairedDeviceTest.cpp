#include "EnrollmentFixtures.h"
#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using AuthCode = CompanionAuthorizationError::Code;
using NearbyCode = CompanionNearbyError::Code;
using Scope = CompanionCommandScope;

namespace {

const json::Bytes kHostPin(32, 0xA1);
const json::Bytes kPhonePin(32, 0xB2);

CompanionPairedDevice withStored(const CompanionPairedDevice &device, const char *key, json::Value value)
{
    json::Value v = encode(device);
    if (value.is_discarded())
        v.erase(key);
    else
        v[key] = std::move(value);
    return json::decodeAs<CompanionPairedDevice>(json::parse(json::write(v)));
}

CompanionCommand commandFor(const CompanionGrant &grant)
{
    return CompanionCommand{.version = CompanionCommand::kVersion,
                            .id = Uuid::generate(),
                            .workspaceID = grant.workspaceID,
                            .deviceID = grant.deviceID,
                            .generation = grant.generation,
                            .taskID = "task-1",
                            .runID = "run-1",
                            .expectedTaskRevision = 4,
                            .expiresAt = kNow.addingSeconds(60),
                            .operation = CompanionCommand::Stop{}};
}

} // namespace

TEST(PairedDevice, SignsOnlyCommandsOfItsGrant)
{
    const Paired pair;
    const CompanionGrant &grant = pair.device->grant();
    const auto signedCommand = pair.device->sign(commandFor(grant));
    EXPECT_NO_THROW(CompanionCommandAuthorization::authenticate(signedCommand, pair.host.registry().grant(kDevice),
                                                                kWorkspace, kAccount));
    const struct
    {
        void (*change)(CompanionCommand &);
        const char *why;
    } refused[] = {
        {[](CompanionCommand &c) { --c.generation; }, "an earlier generation"},
        {[](CompanionCommand &c) { c.workspaceID = kDevice; }, "another workspace"},
        {[](CompanionCommand &c) { c.deviceID = kWorkspace; }, "another device"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        auto command = commandFor(grant);
        c.change(command);
        EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { pair.device->sign(command); }),
                  AuthCode::wrongWorkspace);
    }
}

TEST(PairedDevice, CapabilitiesNeedTheHostKeyAndTheScope)
{
    const Paired pair({Scope::message, Scope::stop});
    const auto &d = *pair.device;
    EXPECT_EQ((std::array{d.supportsMessageReceipts(), d.supportsQuestionAnswers(), d.supportsPermissionDecisions(),
                          d.supportsStopRequests(), d.supportsThreadPages(), d.supportsCouncil()}),
              (std::array{true, false, false, true, false, false}));

    const Paired all({Scope::message, Scope::answer, Scope::approve, Scope::stop, Scope::readThread, Scope::council});
    const auto keyless = withStored(*all.device, "hostPublicKey", json::Value(json::Value::value_t::discarded));
    EXPECT_FALSE(keyless.supportsMessageReceipts() || keyless.supportsQuestionAnswers()
                 || keyless.supportsPermissionDecisions() || keyless.supportsStopRequests()
                 || keyless.supportsThreadPages() || keyless.supportsCouncil());
    EXPECT_FALSE(encode(keyless).contains("hostPublicKey"));
    EXPECT_FALSE(withStored(*all.device, "hostPublicKey", nullptr).supportsCouncil()) << "null reads as absent";
    EXPECT_EQ(encode(withStored(*all.device, "grant", encode(all.device->grant()))), encode(*all.device))
        << "a stored device reads back byte for byte";

    auto revokedGrant = encode(pair.device->grant());
    revokedGrant["revokedAt"] = 1.0;
    EXPECT_TRUE(withStored(*pair.device, "grant", revokedGrant).supportsStopRequests()) << "flags ignore revocation";

    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { keyless.readNearbyPin({}); }), AuthCode::untrustedDevice);
}

TEST(PairedDevice, ShortTrafficKeyIsRefusedEverywhere)
{
    const Paired pair;
    const auto shortKey = withStored(*pair.device, "trafficKey", json::base64Encode(json::Bytes(31, 1)));
    const auto hostRecord = pair.host.advertiseNearbyPin(kHostPin, kDevice);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { shortKey.key(); }), AuthCode::invalidPayload);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { shortKey.advertiseNearbyPin(kPhonePin); }),
              AuthCode::invalidPayload);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { shortKey.readNearbyPin(hostRecord); }),
              AuthCode::invalidPayload);
}

} // namespace pairwell::test
