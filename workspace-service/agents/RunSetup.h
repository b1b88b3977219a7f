#pragma once

#include "service/records/Agent.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::agents {

// Where the agent reaches the workspace: the service's MCP endpoint and the
// run's own grant. The token never goes on a command line.
struct McpGrant
{
    std::string url;
    std::string token;

    friend bool operator==(const McpGrant &, const McpGrant &) = default;
};

// Everything one run of an agent needs to start.
struct RunSetup
{
    Agent agent = Agent::claude;
    std::string executable; // empty: the agent's own command, found on PATH
    // Replaces the adapter's own arguments (another agent that speaks the
    // same protocol); none keeps them.
    std::optional<std::vector<std::string>> arguments;
    std::string cwd;
    std::string prompt;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    AgentPermission permission = AgentPermission::manual;
    std::optional<McpGrant> mcp;
    std::optional<std::string> resumeThreadId;
    // A private folder of the run (0700) for files the agent reads, such as a
    // configuration that holds the grant's token.
    std::string runFolder;
    // The agent would run as root, where Claude Code refuses full access.
    bool asRoot = false;

    friend bool operator==(const RunSetup &, const RunSetup &) = default;
};

// A file to write with mode 0600 before the process starts (a one-shot's
// may name a folder, made 0700, inside its private folder).
struct PrivateFile
{
    std::string path;
    std::string contents;

    friend bool operator==(const PrivateFile &, const PrivateFile &) = default;
};

// A link to make before a one-shot's process starts: a file of the user's
// that the agent must share with the user's own runs rather than get a copy
// of (a login, whose refresh must reach the user's file).
struct PrivateLink
{
    std::string path;   // in the private folder
    std::string target; // the user's file

    friend bool operator==(const PrivateLink &, const PrivateLink &) = default;
};

// How to start the process: the supervisor's process host carries it out.
struct ProcessLaunch
{
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::map<std::string, std::string> environment; // added to the user's
    std::vector<PrivateFile> files;
    std::vector<PrivateLink> links = {}; // one-shot forms only
    std::vector<std::string> stdinLines; // written at once, each with a newline
    bool closeInput = false;             // one-shot forms read no stdin

    friend bool operator==(const ProcessLaunch &, const ProcessLaunch &) = default;
};

// The user's answer to an approval or questions. `answers` maps a question id
// to the chosen option titles or typed texts; a plain permission request has
// none.
struct ApprovalAnswer
{
    bool allow = false;
    std::map<std::string, std::vector<std::string>> answers;

    friend bool operator==(const ApprovalAnswer &, const ApprovalAnswer &) = default;
};

// How the process ended, as the process host saw it.
struct ProcessExit
{
    int code = 0;
    bool crashed = false; // ended by a signal
    std::string stderrTail; // the last lines it wrote to stderr

    friend bool operator==(const ProcessExit &, const ProcessExit &) = default;
};

} // namespace quillmere::agents
