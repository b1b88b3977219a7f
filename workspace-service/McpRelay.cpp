#include "workspace-service/McpRelay.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "workspace-service/McpClient.h"

#include <iostream>
#include <string>

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

constexpr const char *kNotRunning = "Quillmere isn’t running. Open Quillmere and turn on its agent connection.";

void writeMessage(const Value &message)
{
    std::string line = pairwell::json::write(message, {.escapeSlashes = false});
    line.push_back('\n');
    std::cout.write(line.data(), std::streamsize(line.size()));
    std::cout.flush();
}

void writeError(const Value &id, int code, const std::string &message)
{
    writeMessage(Value{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// The server's own error text where it gave one.
std::string serverMessage(const HttpReply &reply)
{
    try {
        const Value v = pairwell::json::parse(reply.body);
        if (v.contains("error") && v["error"].contains("message") && v["error"]["message"].is_string())
            return v["error"]["message"].get<std::string>();
    } catch (const std::exception &) {
    }
    return "Quillmere answered with HTTP " + std::to_string(reply.status) + ".";
}

void relay(const std::filesystem::path &profile, const std::string &line)
{
    Value message;
    try {
        message = pairwell::json::parse(line);
    } catch (const pairwell::json::DecodeError &e) {
        writeError(nullptr, -32700,
                   e.kind() == pairwell::json::DecodeError::Kind::TooDeep
                       ? "The message nests arrays and objects deeper than "
                             + std::to_string(pairwell::json::kMaxNestingDepth) + " levels."
                       : std::string("The message is not JSON."));
        return;
    }
    static const Value kNoId;
    const bool expectsReply = message.is_object() && message.contains("id") && message.contains("method");
    const Value &id = expectsReply ? message.at("id") : kNoId;
    const auto connection = readConnectionFile(profile);
    if (!connection || !connection->port) {
        if (expectsReply)
            writeError(id, -32000, kNotRunning);
        return;
    }
    HttpReply reply;
    try {
        // Generous: a tool call waits for the workspace's own transaction.
        reply = postToLocalServer(*connection->port, connection->key, line, std::chrono::minutes(2));
    } catch (const LocalHttpError &) {
        if (expectsReply)
            writeError(id, -32000, kNotRunning);
        return;
    }
    if (reply.status == 202)
        return;
    if (reply.status == 200) {
        try {
            writeMessage(pairwell::json::parse(reply.body));
            return;
        } catch (const std::exception &) {
        }
    }
    if (expectsReply)
        writeError(id, -32000, serverMessage(reply));
}

} // namespace

int runMcpRelay(const std::filesystem::path &profile)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            relay(profile, line);
    }
    return 0;
}

} // namespace quillmere::workspace
