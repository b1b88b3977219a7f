#include "pairwell/companion/core/CompanionCommandAuthorization.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/TextMeasures.h"
#include "pairwell/crypto/Crypto.h"

namespace pairwell::CompanionCommandAuthorization {

namespace {

using Code = CompanionAuthorizationError::Code;
using Command = CompanionCommand;

void require(bool ok, Code code)
{
    if (!ok)
        throw CompanionAuthorizationError(code);
}

constexpr double kLongestValidity = 86400;
constexpr std::size_t kLongestMessage = 10000; // UTF-16 code units
constexpr std::size_t kMostQuestions = 8;
constexpr std::size_t kMostChoices = 12;
constexpr std::size_t kLongestAnswerText = 150; // characters
constexpr std::size_t kLongestBefore = 240;     // UTF-8 bytes

bool isAnswerText(const std::string &text)
{
    // Bytes bound characters from above; counting clusters is needed only
    // when the bytes alone could exceed the limit.
    return !text.empty() && (text.size() <= kLongestAnswerText || text::characterCount(text) <= kLongestAnswerText);
}

void validateReply(const Command::Reply &reply, const CompanionCommandTarget &target)
{
    require(target.requestID && *target.requestID == reply.requestID, Code::staleRequest);
    require(reply.requestDigest.size() == crypto::kSha256Size, Code::staleRequest);
    require(target.requestDigest && *target.requestDigest == reply.requestDigest, Code::staleRequest);
    if (reply.allow) {
        require(reply.choices.empty(), Code::invalidPayload);
        return;
    }
    require(!reply.choices.empty() && reply.choices.size() <= kMostQuestions, Code::invalidPayload);
    for (const auto &[question, choices] : reply.choices) {
        require(isAnswerText(question), Code::invalidPayload);
        require(!choices.empty() && choices.size() <= kMostChoices, Code::invalidPayload);
        for (const auto &choice : choices)
            require(isAnswerText(choice), Code::invalidPayload);
    }
}

} // namespace

CompanionCommandScope requiredScope(const Command::Operation &operation)
{
    return std::visit(
        [](const auto &op) {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Command::Message>)
                return CompanionCommandScope::message;
            else if constexpr (std::is_same_v<T, Command::Answer>)
                return op.reply.allow ? CompanionCommandScope::approve : CompanionCommandScope::answer;
            else if constexpr (std::is_same_v<T, Command::Stop>)
                return CompanionCommandScope::stop;
            else if constexpr (std::is_same_v<T, Command::Council>)
                return CompanionCommandScope::council;
            else
                return CompanionCommandScope::readThread; // reading and watching alike
        },
        operation);
}

json::Bytes authenticate(const SignedCompanionCommand &signedCommand, const CompanionGrant *grant,
                         const Uuid &workspaceID, std::string_view accountID)
{
    const Command &command = signedCommand.command;
    require(command.version == Command::kVersion, Code::unsupportedProtocol);
    require(command.workspaceID == workspaceID, Code::wrongWorkspace);
    require(grant && grant->workspaceID == workspaceID && grant->deviceID == command.deviceID
                && grant->accountID == accountID,
            Code::untrustedDevice);
    require(!grant->revokedAt, Code::revokedDevice);
    require(grant->generation == command.generation, Code::revokedDevice);
    require(grant->scopes.contains(requiredScope(command.operation)), Code::scopeDenied);

    // Rebuilt from the decoded command: the received text is never what is
    // verified.
    const json::Bytes signedBytes = command.signedPayload();
    require(crypto::ed25519Verify(grant->publicKey, signedBytes, signedCommand.signature), Code::invalidSignature);
    return companionCommandFingerprint(signedBytes);
}

void validateCurrent(const Command &command, const CompanionCommandTarget &target, CompanionDate now)
{
    const double remaining = command.expiresAt.secondsSince(now);
    require(remaining > 0 && remaining <= kLongestValidity, Code::expired);
    require(command.taskID == target.taskID && command.runID == target.runID
                && command.expectedTaskRevision == target.taskRevision,
            Code::staleTask);

    std::visit(
        [&](const auto &op) {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Command::Message>) {
                require(!text::isBlank(op.text) && text::utf16Length(op.text) <= kLongestMessage, Code::invalidPayload);
            } else if constexpr (std::is_same_v<T, Command::Answer>) {
                validateReply(op.reply, target);
            } else if constexpr (std::is_same_v<T, Command::ReadThread>) {
                require(!op.before || (!op.before->empty() && op.before->size() <= kLongestBefore),
                        Code::invalidPayload);
            } else if constexpr (std::is_same_v<T, Command::WatchThread>) {
                require(!op.after || isThreadCursor(*op.after), Code::invalidPayload);
            } else if constexpr (std::is_same_v<T, Command::Council>) {
                op.request.validate(command.runID);
            }
        },
        command.operation);
}

bool isThreadCursor(std::string_view text)
{
    return text::isLowerHex64(text);
}

} // namespace pairwell::CompanionCommandAuthorization
