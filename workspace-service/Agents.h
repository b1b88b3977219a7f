#pragma once

#include "service/records/Agent.h"
#include "workspace-service/Context.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::workspace {

std::string defaultAgent(Database &db);
bool agentInstalled(const ServiceState &state, std::string_view agent);
// The agent's command-line tool: the first executable of its name in the
// service's tool folders. For "gemini" the name (or an absolute path) can be
// another tool that speaks the same protocol: QUILLMERE_GEMINI_EXECUTABLE.
std::optional<std::filesystem::path> agentCommand(const ServiceState &state, Agent agent);
// A program the service may start: an absolute path that is executable, or
// a bare name found in the tool folders.
std::optional<std::filesystem::path> findTool(const ServiceState &state, const std::filesystem::path &command);
// The arguments that replace the adapter's own, where the user set them:
// QUILLMERE_GEMINI_ARGUMENTS, words separated by blanks (no shell reads them).
std::optional<std::vector<std::string>> agentArguments(Agent agent);
std::string effectiveFolder(Database &db, std::string_view boardId);

} // namespace quillmere::workspace
