#pragma once

#include "service/records/Agent.h"

#include <array>
#include <optional>
#include <string_view>

namespace quillmere::settings {

// The agent clients the connection setup explains, in the order the client
// row shows them.
enum class Client { claudeCode, codex, gemini, claude };

inline constexpr std::array<Client, 4> kAllClients{Client::claudeCode, Client::codex, Client::gemini, Client::claude};
// The clients with a terminal setup command: Claude's desktop chat has none.
inline constexpr std::array<Client, 3> kTerminalClients{Client::claudeCode, Client::codex, Client::gemini};

constexpr json::EnumTable<Client, 4> enumTexts(json::Tag<Client>)
{
    return {{
        {Client::claudeCode, "claude-code"},
        {Client::codex, "codex"},
        {Client::gemini, "gemini"},
        {Client::claude, "claude"},
    }};
}

std::string_view title(Client client);
// Whose brand mark stands beside the title: both Claude clients show Claude's.
Agent agent(Client client);
// The application opened from the client's instructions, by the identifier
// the platform launcher understands.
std::string_view applicationIdentifier(Client client);
// The client's own documentation of MCP servers.
std::string_view setupGuideAddress(Client client);

inline constexpr std::string_view kTerminalApplication = "com.apple.Terminal";
inline constexpr std::string_view kClaudeApplication = "com.anthropic.claudefordesktop";
inline constexpr std::string_view kCodexApplication = "com.openai.codex";
inline constexpr std::string_view kInstallGeminiAddress = "https://github.com/google-gemini/gemini-cli";

} // namespace quillmere::settings
