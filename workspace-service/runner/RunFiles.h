#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace quillmere::workspace {

// `<profile>/runs/<runId>`: the run's log and the private files its agent
// reads. Made 0700; run ids are the service's own UUIDs, never input.
std::filesystem::path runFolder(const std::filesystem::path &profile, std::string_view runId);
std::filesystem::path ensureRunFolder(const std::filesystem::path &profile, std::string_view runId);

// Writes a file only this user can read (0600), atomically.
void writePrivateFile(const std::filesystem::path &path, std::string_view contents);

// Removes what a run's folder holds besides its agent.log: the files its
// agent read (a configuration with the run's token) outlive neither the run
// nor a service that died during it.
void removeRunPrivateFiles(const std::filesystem::path &profile, const std::set<std::string> &runIds);

// Removes the folders of these runs.
void removeRunFolders(const std::filesystem::path &profile, const std::set<std::string> &runIds);
// Removes the folders of runs that are not in `keep` (runs a restore or a
// purge took away while the service was not running).
void removeRunFoldersExcept(const std::filesystem::path &profile, const std::set<std::string> &keep);
// Removes the folders of one-shot jobs (texts, chats, council seats, quick
// capture drafts, git's private views) in `runsFolder`: none outlives the
// process that ran it, and a chat's held a token.
void removeJobFolders(const std::filesystem::path &runsFolder);

} // namespace quillmere::workspace
