#pragma once

#include "workspace-service/git/Git.h"
#include "workspace-service/git/GitReaders.h"

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <string>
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

// The programs git may run for the user while it signs a commit, talks to
// a remote or asks for a password (credential helpers, ssh, askpass, gpg),
// taken from the user's global configuration alone, with git's own default
// where the user set none, from what `git config --list --show-scope` read
// for a command (the settings of scope "global", in git's order). Every
// command gets them: the settings at command scope, after the repository's,
// so they win; ssh and askpass through GIT_SSH_COMMAND, GIT_SSH_VARIANT and
// GIT_ASKPASS, which win over any configuration. What an agent wrote into
// the repository for these never runs.
CommandPins pinnedUserSettings(const std::vector<ScopedEntry> &entries);

} // namespace quillmere::workspace
