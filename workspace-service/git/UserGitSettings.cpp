#include "workspace-service/git/UserGitSettings.h"

#include <array>
#include <string_view>

namespace quillmere::workspace {

namespace {

// Each program setting with git's own default, which it gets when the user
// set none.
struct Pinned
{
    std::string_view key;
    std::string_view fallback;
};

constexpr std::array<Pinned, 5> kPinned{{
    {"gpg.format", "openpgp"},
    {"gpg.x509.program", "gpgsm"},
    {"gpg.ssh.program", "ssh-keygen"},
    // Empty runs nothing that could give a key: signing then fails.
    {"gpg.ssh.defaultkeycommand", ""},
    {"http.sslverify", "true"},
}};

bool isCredentialHelper(std::string_view key)
{
    return key.starts_with("credential.") && key.ends_with(".helper");
}

std::string valueOf(const std::map<std::string, std::string> &settings, const std::string &key, std::string fallback)
{
    const auto it = settings.find(key);
    return it != settings.end() ? it->second : fallback;
}

} // namespace

NeutralFolder::NeutralFolder() = default;

std::filesystem::path NeutralFolder::path() const
{
    return m_dir.path().toStdString();
}

std::map<std::string, std::string> NeutralFolder::environment() const
{
    return {{"GIT_CEILING_DIRECTORIES", path().parent_path().string()}};
}

CommandPins pinnedUserSettings(const std::vector<ScopedEntry> &entries)
{
    // Every helper the user set, in order: an empty one first clears those
    // the repository named.
    CommandPins settings{.config = {{"credential.helper", ""}}, .environment = {}};
    std::map<std::string, std::string> global;
    // "gpg.program" and "gpg.openpgp.program" name the same program: git
    // takes whichever it read last.
    std::string openpgp = "gpg";
    for (const ScopedEntry &e : entries) {
        if (e.scope != "global")
            continue;
        if (isCredentialHelper(e.key))
            settings.config.emplace_back(e.key, e.value.value_or(""));
        else if (e.key == "gpg.program" || e.key == "gpg.openpgp.program")
            openpgp = e.value.value_or("");
        else
            global[e.key] = e.value.value_or("true");
    }
    settings.config.emplace_back("gpg.program", openpgp);
    settings.config.emplace_back("gpg.openpgp.program", openpgp);
    for (const auto &[key, fallback] : kPinned)
        settings.config.emplace_back(std::string(key), valueOf(global, std::string(key), std::string(fallback)));
    // Transports that run a command line of the configuration's choosing:
    // the repository names the command in its remote's address.
    settings.config.emplace_back("protocol.ext.allow", "never");
    settings.environment["GIT_SSH_COMMAND"] = valueOf(global, "core.sshcommand", "ssh");
    settings.environment["GIT_SSH_VARIANT"] = valueOf(global, "ssh.variant", "auto");
    // Empty: no askpass program at all, so nothing prompts.
    settings.environment["GIT_ASKPASS"] = valueOf(global, "core.askpass", "");
    return settings;
}

} // namespace quillmere::workspace
