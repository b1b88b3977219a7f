#pragma once

// What a one-shot Codex job keeps of the user's own Codex: their provider,
// model and login, and nothing of their settings that could give the model
// a tool or start a program. The job gets a Codex folder of its own
// (CODEX_HOME) holding that much of the user's config.toml and links to
// their login files.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::agents {

// A config.toml larger than this is not read.
inline constexpr std::size_t kMaxCodexConfig = 1024 * 1024;
// Nor one nesting tables or arrays deeper than this: what a job keeps is
// at most five levels deep (a provider's header value).
inline constexpr std::size_t kMaxCodexConfigDepth = 16;

// The user's config.toml less everything but the settings that name the
// model, the provider that serves it and how the user signs in.
struct KeptCodexConfig
{
    std::string toml;                 // the job's config.toml
    bool namesModel = false;          // the user's `model` is among it
    std::optional<std::string> error; // why the user's file could not be kept

    friend bool operator==(const KeptCodexConfig &, const KeptCodexConfig &) = default;
};

KeptCodexConfig keepCodexConfig(std::string_view userToml);

// A TOML text read as keepCodexConfig reads the user's (the same parser,
// within the same bounds), as JSON: a table an object, a date or a time its
// TOML text. How what a job keeps is read back.
struct CodexConfigJson
{
    nlohmann::json value;             // null where it could not be read
    std::optional<std::string> error; // why not
};
CodexConfigJson codexConfigJson(std::string_view toml);

// What a job takes of the user's Codex folder.
struct CodexUserSetup
{
    std::string config; // keepCodexConfig's toml ("" without a config.toml)
    bool namesModel = false;
    std::vector<std::string> logins; // the user's login files there, to link

    friend bool operator==(const CodexUserSetup &, const CodexUserSetup &) = default;
};

// The Codex folder of the agents' environment: `codexHome` (CODEX_HOME)
// when set, else `.codex` in `home`.
std::filesystem::path userCodexHome(const std::string &codexHome, const std::string &home);

// Reads `folder`'s config.toml (a regular file, at most kMaxCodexConfig
// bytes, read once) and lists its login files. A config.toml that is there
// but cannot be read or kept gives the sentence that says so instead.
struct CodexUserRead
{
    std::optional<CodexUserSetup> setup;
    std::string error;
};
CodexUserRead readCodexUserSetup(const std::filesystem::path &folder);

} // namespace quillmere::agents
