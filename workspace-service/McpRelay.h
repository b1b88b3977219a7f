#pragma once

#include <filesystem>

namespace quillmere::workspace {

// `quillmere-service --mcp-stdio <profile>`: what agent clients configured
// with a command start. Relays newline-delimited JSON-RPC between stdin and
// stdout and the running service's local MCP server, found through the
// profile's connection file (read again for every message, so a restarted
// service or a new key is picked up). Returns the exit status.
int runMcpRelay(const std::filesystem::path &profile);

} // namespace quillmere::workspace
