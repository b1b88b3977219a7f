#pragma once

#include "workspace-service/Context.h"

#include <optional>
#include <string>

namespace quillmere::workspace {

// The agent a send names, else the default agent of the settings; checks that
// it can run (installed, a working folder chosen) and records the request.
void recordRunRequest(Ctx &ctx, const Input &in, std::string_view taskId, std::string_view boardId);

std::string defaultAgent(Database &db);
bool agentInstalled(const ServiceState &state, std::string_view agent);
std::string effectiveFolder(Database &db, std::string_view boardId);

} // namespace quillmere::workspace
