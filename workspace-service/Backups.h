#pragma once

#include "workspace-service/Context.h"

#include <filesystem>
#include <string>

namespace quillmere::workspace {

// The whole workspace as one JSON document.
Value exportWorkspace(Database &db, const std::string &now);
// Writes `document` to a new file in `folder`, atomically (a temporary file,
// fsync, rename); returns the file's path.
std::filesystem::path writeBackupFile(const std::filesystem::path &folder, const std::string &stem,
                                      const Value &document);
// Writes the backup as exactly `target` (replacing a file there), atomically.
std::filesystem::path writeBackupFileAt(const std::filesystem::path &target, const Value &document);
// Checks a parsed backup; INVALID_ARGUMENT when it is not one we can restore.
void validateBackup(const Value &document);
// Replaces every table of the workspace with the backup's rows.
void importWorkspace(Ctx &ctx, const Value &document);

// The daily backup run: one backup of the profile into the configured
// folder. Returns the process exit status: 0 only with a complete file.
int runDailyBackup(const std::filesystem::path &profile);

std::filesystem::path defaultDailyFolder(const std::filesystem::path &profile);
// "2026-12-14 06-40-12" from the service's ISO 8601 text, for file names.
std::string fileStamp(const std::string &iso);
// The daily backup's last time (UTC) falls on the local day of `now`.
bool todaysBackupExists(Database &db, const std::string &now);

} // namespace quillmere::workspace
