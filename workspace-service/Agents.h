#pragma once

#include "service/records/Agent.h"
#include "workspace-service/Context.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere::workspace {

std::string defaultAgent(Database &db);
bool agentInstalled(const ServiceState &state, std::string_view agent);
// The agent's command-line tool: the first executable of its name in the
// service's tool folders.
std::optional<std::filesystem::path> agentCommand(const ServiceState &state, Agent agent);
std::string effectiveFolder(Database &db, std::string_view boardId);

} // namespace quillmere::workspace
