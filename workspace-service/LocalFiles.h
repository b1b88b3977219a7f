#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quillmere::workspace {

// Replaces `path` with `bytes` through a temporary file in the same folder and
// a rename, so a reader sees the old file or the new one, never a part. The new
// file gets `mode`; without one it keeps the mode of the file it replaces
// (0644 for a new file). Throws std::system_error.
void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes,
                         std::optional<mode_t> mode = std::nullopt);

// Makes `folder` (and any missing parent) and narrows it to mode 0700, also
// when it was there before: the folders the service keeps private data in.
// Throws std::system_error.
void makePrivateFolder(const std::filesystem::path &folder);

// The whole file, or none when it does not exist. Throws std::system_error
// on any other failure.
std::optional<std::string> readWholeFile(const std::filesystem::path &path);

// The whole text of a /proc file, read to its end (such files report no
// size); empty when it cannot be read.
std::string readProcFile(const char *path);

// CRC-32 as ZIP uses it (IEEE 802.3, reflected).
std::uint32_t crc32(std::string_view bytes);

// A ZIP archive whose entries are stored without compression.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries);

// One word for a POSIX shell, quoted only when it needs to be.
std::string shellQuoted(std::string_view word);

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeFolder();

} // namespace quillmere::workspace
