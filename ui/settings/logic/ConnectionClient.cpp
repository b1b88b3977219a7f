#include "ui/settings/logic/ConnectionClient.h"

namespace quillmere::settings {

namespace {

struct ClientFacts
{
    Client client;
    std::string_view title;
    Agent agent;
    std::string_view application;
    std::string_view guide;
};

constexpr std::array<ClientFacts, 4> kFacts{{
    {Client::claudeCode, "Claude", Agent::claude, kClaudeApplication,
     "https://docs.anthropic.com/en/docs/claude-code/mcp"},
    {Client::codex, "Codex", Agent::codex, kCodexApplication, "https://developers.openai.com/codex/mcp"},
    {Client::gemini, "Gemini CLI", Agent::gemini, kTerminalApplication,
     "https://github.com/google-gemini/gemini-cli/blob/main/docs/tools/mcp-server.md"},
    {Client::claude, "Claude chat", Agent::claude, kClaudeApplication,
     "https://support.anthropic.com/en/articles/10949351-getting-started-with-local-mcp-servers-on-claude-desktop"},
}};

const ClientFacts &facts(Client client)
{
    return kFacts[static_cast<std::size_t>(client)];
}

} // namespace

std::string_view title(Client client)
{
    return facts(client).title;
}

Agent agent(Client client)
{
    return facts(client).agent;
}

std::string_view applicationIdentifier(Client client)
{
    return facts(client).application;
}

std::string_view setupGuideAddress(Client client)
{
    return facts(client).guide;
}

} // namespace quillmere::settings
