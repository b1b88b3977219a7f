#include "workspace-service/git/UserGitSettings.h"

#include "workspace-service/OperationError.h"
#include "workspace-service/git/GitReaders.h"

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

constexpr std::array<Pinned, 7> kPinned{{
    {"gpg.format", "openpgp"},
    {"gpg.program", "gpg"},
    {"gpg.openpgp.program", "gpg"},
    {"gpg.x509.program", "gpgsm"},
    {"gpg.ssh.program", "ssh-keygen"},
    // Empty runs nothing that could give a key: signing then fails.
    {"gpg.ssh.defaultkeycommand", ""},
    // Transports that run a command line of the configuration's choosing.
    {"protocol.ext.allow", "never"},
}};

bool isCredentialHelper(std::string_view key)
{
    return key.starts_with("credential.") && key.ends_with(".helper");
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

void UserGitSettings::applyTo(GitCommand &command) const
{
    command.config.insert(command.config.end(), config.begin(), config.end());
    for (const auto &[name, value] : environment)
        command.environment.emplace(name, value);
}

QCoro::Task<UserGitSettings> UserGitSettingsReader::read() const
{
    const NeutralFolder neutral;
    if (!neutral.valid())
        throw OperationError(error_code::serviceError, "Quillmere couldn’t make a folder to read your git settings in.", false);
    GitCommand command{
        .arguments = gitArguments("config", "--global", "-z", "--get-regexp",
                                  "^(credential\\..*helper|core\\.(sshcommand|askpass)|gpg\\..*|http\\.sslverify|"
                                  "protocol\\.ext\\.allow)$"),
        .folder = neutral.path(),
        .access = GitAccess::read,
        .timeout = kGitReadTimeout,
        .outputCap = 1024 * 1024,
        .environment = neutral.environment()};
    const GitResult result = co_await m_git.run(std::move(command));
    // 1: none of them is set.
    if (!result.ok() && !(result.ending == CommandResult::Ending::exited && result.exitCode == 1))
        throw OperationError(error_code::serviceError, "Git couldn’t read your git settings: " + result.failure(), false);
    std::map<std::string, std::string> global;
    // Every helper the user set, in order: an empty one first clears those
    // the repository named.
    UserGitSettings settings{.config = {{"credential.helper", ""}}, .environment = {}};
    for (const auto &entry : parseConfigEntries(result.output)) {
        if (isCredentialHelper(entry.key))
            settings.config.emplace_back(entry.key, entry.value.value_or(""));
        else
            global[entry.key] = entry.value.value_or("true");
    }
    for (const auto &[key, fallback] : kPinned) {
        const auto it = global.find(std::string(key));
        settings.config.emplace_back(std::string(key), it != global.end() ? it->second : std::string(fallback));
    }
    const auto it = global.find("http.sslverify");
    settings.config.emplace_back("http.sslVerify", it != global.end() ? it->second : "true");
    const auto ssh = global.find("core.sshcommand");
    settings.environment["GIT_SSH_COMMAND"] = ssh != global.end() ? ssh->second : "ssh";
    // Empty: no askpass program at all, so nothing prompts.
    const auto askpass = global.find("core.askpass");
    settings.environment["GIT_ASKPASS"] = askpass != global.end() ? askpass->second : "";
    co_return settings;
}

} // namespace quillmere::workspace
