#pragma once

// Where the pinned real agents (scripts/install-real-agents.sh) find their
// model: each one signed in with an API key to a scripted endpoint on
// 127.0.0.1, in its own protocol, with its traffic to anywhere else off.

#include "tests/support/ModelWire.h"

#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillmere::workspace::test {

struct RealAgent
{
    const char *agent; // the service's name for it
    quillmere::test::ModelWire wire;
    const char *keyHeader;          // where the key must travel
    const char *keyPrefix;          // in front of it there
    std::vector<std::string> tools; // its file tool and its shell tool, as offered to the model
    // A write it asks the user about, relative to its checkout. Codex writes
    // in its checkout without asking in manual mode, but not beside it.
    const char *askedWrite;
};

// The caller's environment without keys that would sign an agent in
// elsewhere, with the agents first on PATH and `home` as the home folder.
inline QProcessEnvironment plainAgentEnvironment(const std::filesystem::path &prefix, const std::filesystem::path &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "CLAUDE_CODE_OAUTH_TOKEN",
          "OPENAI_API_KEY", "OPENAI_BASE_URL", "CODEX_API_KEY", "CODEX_HOME", "GEMINI_API_KEY", "GOOGLE_API_KEY",
          "GOOGLE_GEMINI_BASE_URL", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_GENAI_USE_GCA", "GOOGLE_CLOUD_PROJECT"})
        env.remove(name);
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("PATH", QString::fromStdString((prefix / "bin").string()) + ":" + env.value("PATH"));
    return env;
}

// Codex's settings: its provider (the key comes from the variable named
// here), and no traffic elsewhere.
inline std::string codexConfig(const std::string &url)
{
    return R"(model = "gpt-5.5"
model_provider = "scripted"
[model_providers.scripted]
name = "Scripted"
base_url = ")" + url + R"(/v1"
env_key = "QUILLMERE_SCRIPTED_MODEL_KEY"
wire_api = "responses"
# The test's folders are all in /tmp: a write outside the checkout must ask.
[sandbox_workspace_write]
exclude_slash_tmp = true
exclude_tmpdir_env_var = true
# It would fetch its plugin list from github.com.
[features]
plugins = false
)";
}

// Signs `agent` in with `key` to the endpoint at `url`, writing the files it
// reads under `home`.
inline void pointAgentAt(const RealAgent &agent, const std::string &url, const std::string &key,
                         const std::filesystem::path &home, QProcessEnvironment &env)
{
    using quillmere::test::ModelWire;
    switch (agent.wire) {
    case ModelWire::messages:
        env.insert("ANTHROPIC_BASE_URL", QString::fromStdString(url));
        env.insert("ANTHROPIC_API_KEY", QString::fromStdString(key));
        // It would check in with the endpoint and look up api.anthropic.com.
        env.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        return;
    case ModelWire::responses: {
        // A provider of our own on the Responses API, under a model name
        // Codex knows: for a name it does not know it offers no patch tool.
        const std::filesystem::path codexHome = home / ".codex";
        std::filesystem::create_directories(codexHome);
        std::ofstream(codexHome / "config.toml") << codexConfig(url);
        env.insert("CODEX_HOME", QString::fromStdString(codexHome.string()));
        env.insert("QUILLMERE_SCRIPTED_MODEL_KEY", QString::fromStdString(key));
        return;
    }
    case ModelWire::gemini: {
        const std::filesystem::path settings = home / ".gemini";
        std::filesystem::create_directories(settings);
        // Usage statistics would go to play.googleapis.com.
        std::ofstream(settings / "settings.json") << R"({"security": {"auth": {"selectedType": "gemini-api-key"}},)"
                                                     R"( "privacy": {"usageStatisticsEnabled": false}})";
        env.insert("GOOGLE_GEMINI_BASE_URL", QString::fromStdString(url));
        env.insert("GEMINI_API_KEY", QString::fromStdString(key));
        return;
    }
    }
}

} // namespace quillmere::workspace::test
