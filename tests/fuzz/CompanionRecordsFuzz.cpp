// The companion protocol's records as a paired phone or the relay hands them
// over: grants, commands (signed, then authenticated and checked for
// currency), council commands, control records, thread pages and the run
// surface. The bytes are decoded as each record in turn. (Run-status links
// are read in TaskLinksFuzz.cpp.)
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/core/CompanionControlMailbox.h"
#include "pairwell/companion/core/CompanionRunSurface.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "tests/fuzz/CompanionFixture.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;
using namespace quillmere::fuzz;

namespace {

template <class F> void expectingRefusal(F &&f)
{
    try {
        f();
    } catch (const pairwell::Error &) {
    }
}

CompanionCommandTarget targetOf(const CompanionCommand &command)
{
    CompanionCommandTarget target{.taskID = command.taskID,
                                  .runID = command.runID,
                                  .taskRevision = command.expectedTaskRevision,
                                  .requestID = std::nullopt,
                                  .requestDigest = std::nullopt};
    if (const auto *answer = std::get_if<CompanionCommand::Answer>(&command.operation)) {
        target.requestID = answer->reply.requestID;
        target.requestDigest = answer->reply.requestDigest;
    }
    return target;
}

// Signed here with the device's key, so every rule after the signature runs.
void command(const json::Value &value)
{
    const auto decoded = decodeChecked<CompanionCommand>(value, "command");
    if (!decoded)
        return;
    expectingRefusal([&] {
        const auto signedCommand = SignedCompanionCommand::sign(*decoded, deviceKey());
        const auto grant = grantFor(decoded->workspaceID, decoded->deviceID, decoded->generation);
        CompanionCommandAuthorization::authenticate(signedCommand, grant, decoded->workspaceID, kAccount);
    });
    expectingRefusal([&] { CompanionCommandAuthorization::validateCurrent(*decoded, targetOf(*decoded), kNow); });
    (void)CompanionCommandAuthorization::requiredScope(decoded->operation);
}

void signedCommand(const json::Value &value)
{
    const auto decoded = decodeChecked<SignedCompanionCommand>(value, "signed command");
    if (!decoded)
        return;
    expectingRefusal([&] {
        CompanionCommandAuthorization::authenticate(*decoded, fixedGrant(), kWorkspace, kAccount);
    });
    expectingRefusal([&] { (void)companionCommandFingerprint(decoded->command.signedPayload()); });
}

void councilCommand(const json::Value &value)
{
    if (const auto decoded = decodeChecked<CompanionCouncilCommand>(value, "council command"))
        expectingRefusal([&] { decoded->validate("run-1"); });
}

void controlRecord(const json::Value &value)
{
    const auto decoded = decodeChecked<CompanionControlRecord>(value, "control record");
    if (!decoded)
        return;
    expectingRefusal([&] { decoded->validate(kNow); });
    CompanionControlMailbox::Collection collection(decoded->workspaceID, decoded->kind, decoded->deviceID);
    collection.addPage({*decoded, *decoded}, decoded->createdAt);
    (void)std::move(collection).finish(decoded->createdAt);
}

// Checked against a read and a watch of its own task and run, as the
// computer checks a page before it signs it.
void threadPage(const json::Value &value)
{
    const auto decoded = decodeChecked<CompanionTaskThreadPage>(value, "thread page");
    if (!decoded)
        return;
    CompanionCommand command{.id = {},
                             .workspaceID = kWorkspace,
                             .deviceID = kDevice,
                             .generation = 1,
                             .taskID = decoded->taskID,
                             .runID = decoded->runID,
                             .expectedTaskRevision = 0,
                             .expiresAt = kNow,
                             .operation = CompanionCommand::ReadThread{.before = decoded->before}};
    expectingRefusal([&] { decoded->validate(command); });
    command.operation = CompanionCommand::WatchThread{.after = decoded->cursor};
    expectingRefusal([&] { decoded->validate(command); });
}

void signedThreadPage(const json::Value &value)
{
    if (const auto decoded = decodeChecked<SignedCompanionThreadPage>(value, "signed thread page"))
        (void)SignedCompanionThreadPage::bytes(decoded->payload);
}

void runSurface(const json::Value &value)
{
    const auto decoded = decodeChecked<CompanionRunSurfaceSnapshot>(value, "run surface");
    if (!decoded)
        return;
    for (const auto filter : kAllCompanionRunFilters)
        (void)decoded->destination(filter).url();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = parsed(text(data, size));
    if (!value)
        return 0;
    decodeChecked<CompanionGrant>(*value, "grant");
    command(*value);
    signedCommand(*value);
    councilCommand(*value);
    controlRecord(*value);
    threadPage(*value);
    decodeChecked<CompanionTaskThreadRequest>(*value, "thread request");
    signedThreadPage(*value);
    runSurface(*value);
    return 0;
}
