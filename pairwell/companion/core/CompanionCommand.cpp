#include "pairwell/companion/core/CompanionCommand.h"

#include "pairwell/companion/core/CompanionSigning.h"

#include <array>

namespace pairwell {

namespace {

using Command = CompanionCommand;

constexpr std::array<std::string_view, 6> kOperationCases{"message",    "answer",      "stop",
                                                          "readThread", "watchThread", "council"};

json::Value payloadOf(const Command::Operation &operation)
{
    return std::visit(
        [](const auto &op) -> json::Value {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Command::Message>)
                return {{"_0", op.text}};
            else if constexpr (std::is_same_v<T, Command::Answer>)
                return {{"_0", encode(op.reply)}};
            else if constexpr (std::is_same_v<T, Command::Council>)
                return {{"_0", encode(op.request)}};
            else if constexpr (std::is_same_v<T, Command::ReadThread>)
                return op.before ? json::Value{{"before", *op.before}} : json::Value::object();
            else if constexpr (std::is_same_v<T, Command::WatchThread>)
                return op.after ? json::Value{{"after", *op.after}} : json::Value::object();
            else
                return json::Value::object();
        },
        operation);
}

} // namespace

json::Bytes CompanionCommand::signedPayload() const
{
    json::Value record = encode(*this);
    record["expiresAt"] = expiresAt.millisecondsSince1970() + 0.0;
    return companionSignedBytes(kCompanionCommandLabel, record,
                                {.escapeSlashes = false, .maximumJsonSize = kMaximumSigningJsonSize});
}

json::Bytes companionCommandFingerprint(const json::Bytes &signedPayload)
{
    const auto digest = crypto::sha256(signedPayload);
    return json::Bytes(digest.begin(), digest.end());
}

SignedCompanionCommand SignedCompanionCommand::sign(CompanionCommand command, const crypto::Ed25519PrivateKey &key)
{
    const auto signature = key.sign(command.signedPayload());
    return {.command = std::move(command), .signature = json::Bytes(signature.begin(), signature.end())};
}

SignedCompanionCommand SignedCompanionCommand::sign(CompanionCommand command, crypto::ByteView privateKeySeed)
{
    const auto signature = crypto::ed25519Sign(privateKeySeed, command.signedPayload());
    return {.command = std::move(command), .signature = json::Bytes(signature.begin(), signature.end())};
}

json::Value encode(const CompanionCommand::Reply &reply)
{
    return json::encodeFields(reply);
}

CompanionCommand::Operation decode(const json::Value &v, const json::Path &p, json::Tag<CompanionCommand::Operation>)
{
    const json::Object o(v, p);
    std::string_view found;
    int count = 0;
    for (const auto name : kOperationCases)
        if (o.contains(name)) {
            found = name;
            ++count;
        }
    if (count != 1)
        json::fail(json::DecodeError::Kind::WrongType, p, "Invalid number of keys found, expected one.");

    const json::Path path(p, found);
    const json::Object payload(*o.find(found), path);
    if (found == "message")
        return Command::Message{payload.required<std::string>("_0")};
    if (found == "answer")
        return Command::Answer{payload.required<Command::Reply>("_0")};
    if (found == "council")
        return Command::Council{payload.required<CompanionCouncilCommand>("_0")};
    if (found == "readThread")
        return Command::ReadThread{payload.optional<std::string>("before")};
    if (found == "watchThread")
        return Command::WatchThread{payload.optional<std::string>("after")};
    return Command::Stop{};
}

json::Value encode(const CompanionCommand::Operation &operation)
{
    return {{std::string(kOperationCases[operation.index()]), payloadOf(operation)}};
}

json::Value encode(const CompanionCommand &command)
{
    return json::encodeFields(command);
}

json::Value encode(const SignedCompanionCommand &signedCommand)
{
    return json::encodeFields(signedCommand);
}

} // namespace pairwell
