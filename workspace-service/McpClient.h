#pragma once

#include "pairwell/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

// What the stdio relay needs to reach the running service's MCP server. The
// key lives only here (mode 0600, in a 0700 folder) and in the service's
// memory: never on a command line, in the database or in a backup.
struct ConnectionFile
{
    std::string key;
    // Present only while the server listens.
    std::optional<std::uint16_t> port;
};

std::filesystem::path connectionFilePath(const std::filesystem::path &profile);
// None when the file is missing or does not hold a connection.
std::optional<ConnectionFile> readConnectionFile(const std::filesystem::path &profile);
// Throws std::system_error.
void writeConnectionFile(const std::filesystem::path &profile, const ConnectionFile &file);

std::string mcpEndpoint(std::uint16_t port);

class LocalHttpError : public pairwell::Error
{
public:
    explicit LocalHttpError(std::string message) : m_message(std::move(message)) {}
    std::string description() const override { return m_message; }

private:
    std::string m_message;
};

struct HttpReply
{
    int status = 0;
    std::string body;
};

// Whether the loopback listener on `port`, as a /proc/net/tcp table lists it,
// belongs to `uid`; none when the table lists no such listener.
std::optional<bool> loopbackListenerOwnedBy(std::string_view procNetTcp, std::uint16_t port, unsigned uid);

// Whether this user's loopback listener is on `port` (true where /proc
// cannot tell): what the relay waits for after starting the app.
bool localServerListens(std::uint16_t port);

// One JSON-RPC POST to the local MCP server. Throws LocalHttpError when the
// server cannot be reached or does not answer in time.
HttpReply postToLocalServer(std::uint16_t port, std::string_view key, std::string_view body,
                            std::chrono::milliseconds timeout);

} // namespace quillmere::workspace
