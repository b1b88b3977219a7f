#pragma once

#include "pairwell/json/Json.h"
#include "service/records/EventNames.h"
#include "workspace-service/GrantStore.h"

#include <functional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

class WorkspaceService;

// The tools the local MCP server offers agents. Each runs on the service's
// own operations, so limits, revisions and history are the app's. A run's
// own grant also sees the tools that speak for its run.
pairwell::json::Value mcpToolList(const Grant &grant = {});

class UnknownToolError : public std::exception
{
public:
    const char *what() const noexcept override { return "unknown tool"; }
};

// Receives the events of the operations a tool ran (`changed`, `failed`, and
// `taskRun` with the task's id; `task` is empty for the others). For
// `agentChatActivity`, a chat grant's write, `task` holds the event's fields
// as a JSON object's text: {name, title?}.
using Announce = std::function<void(event::Name event, std::string_view task)>;

// The result of "tools/call": {content: [{type: "text", text}], isError?}.
// A tool's own failure is a result with isError; an unknown tool throws
// UnknownToolError. A task grant sees its own task and nothing else.
pairwell::json::Value callMcpTool(WorkspaceService &service, std::string_view name,
                                  const pairwell::json::Value &arguments, const Announce &announce, const Grant &grant);

} // namespace quillmere::workspace
