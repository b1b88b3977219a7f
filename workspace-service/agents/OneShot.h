#pragma once

// The agents' one-shot forms for drafting jobs: a prompt in, one answer out,
// no approvals and nothing written to the folder.

#include "service/records/AgentRun.h"
#include "workspace-service/agents/CodexSettings.h"
#include "workspace-service/agents/RunSetup.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::agents {

struct OneShotSpec
{
    Agent agent = Agent::claude;
    std::string executable; // empty: the agent's own command
    // Empty: the job host gives the job an empty private folder to work in.
    std::string cwd;
    std::string prompt;
    // No tools and no MCP servers, on top of read-only (a drafted text, a
    // draft, a council seat or synthesis).
    bool noTools = false;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    // The workspace's tools instead of the agent's own (the agent chat): the
    // local MCP server with one request's grant, and no file or shell tools.
    std::optional<McpGrant> workspaceTools = std::nullopt;
    // A private folder (0700) for the agent's settings files: the one that
    // holds the token, or a tool-free job's. Such a Gemini job works in it,
    // and every Codex job keeps its own Codex folder there.
    std::string privateFolder = {};
    // Codex: what the job keeps of the user's own Codex, as the job host
    // read it from their folder (none: nothing of it).
    CodexUserSetup codexUser = {};

    friend bool operator==(const OneShotSpec &, const OneShotSpec &) = default;
};

struct OneShotResult
{
    bool ok = false;
    std::string text;  // the final answer
    std::string error; // the agent's own message when it failed
    std::optional<AgentRun::Usage> usage;
    std::optional<std::string> threadId;

    friend bool operator==(const OneShotResult &, const OneShotResult &) = default;
};

// `claude -p`, `codex exec --json`, `gemini -p`, read-only, the prompt on
// stdin (never on the command line, where its length is limited). With
// `workspaceTools`, the token goes into `files` or `environment`, never argv.
ProcessLaunch oneShotLaunch(const OneShotSpec &setup);

// What the process wrote, read once it has ended.
OneShotResult readOneShot(Agent agent, std::string_view out, std::string_view err, const ProcessExit &exit);

} // namespace quillmere::agents
