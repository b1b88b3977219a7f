#pragma once

#include "workspace-service/git/Git.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::workspace {

// A folder in no repository, for git that must read the user's own
// configuration and nothing a project set: discovery stops above it.
class NeutralFolder
{
public:
    NeutralFolder();
    bool valid() const { return m_dir.isValid(); }
    std::filesystem::path path() const;
    // GIT_CEILING_DIRECTORIES, for the command's environment.
    std::map<std::string, std::string> environment() const;

private:
    QTemporaryDir m_dir;
};

// The programs git may run for the user while it signs a commit or talks to
// a remote (credential helpers, ssh, askpass, gpg), taken from the user's
// global configuration alone. A repository's configuration is written by
// whoever works in it, an agent too, so what it names here is overridden:
// these settings come after it, and GIT_SSH_COMMAND and GIT_ASKPASS win over
// any configuration.
struct UserGitSettings
{
    std::vector<std::pair<std::string, std::string>> config;
    std::map<std::string, std::string> environment;

    // Adds both to a command, keeping what it already has.
    void applyTo(GitCommand &command) const;
};

// Reads them with `git config --global`, in a neutral folder. Throws an
// OperationError when the user's configuration does not read.
class UserGitSettingsReader
{
public:
    explicit UserGitSettingsReader(Git &git) : m_git(git) {}
    QCoro::Task<UserGitSettings> read() const;

private:
    Git &m_git;
};

} // namespace quillmere::workspace
