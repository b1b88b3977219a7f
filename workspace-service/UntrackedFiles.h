#pragma once

// The files git does not track, read by the service itself for a task's
// changes: never followed when they are links (nor any folder on their way),
// never opened when they are not regular files, and read within one budget
// per request. The user's index is never touched.

#include "service/records/TaskWork.h"
#include "workspace-service/WorktreeFiles.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// What one request reads of untracked files in all, and how many it
// examines and lists: an unignored node_modules holds a hundred thousand,
// and a reply listing each would be megabytes the pane cannot show. The
// files past the cap are counted.
inline constexpr std::size_t kUntrackedReadBudget = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxUntrackedListed = 1000;
// The bytes of git's list of untracked names read; past them, the rest of
// the list is not read.
inline constexpr std::int64_t kMaxUntrackedListing = 16 * 1024 * 1024;

// A file of a task's changes under the name git lists (bytes, any but NUL):
// shown as well-formed UTF-8, the bytes kept besides when they are none.
TaskChangeFile changedFile(std::string_view name, std::string status);

struct UntrackedScan
{
    std::vector<TaskChangeFile> files; // "added", in the listing's order
    std::string diff;                  // their "new file" sections, well-formed UTF-8
    std::int64_t added = 0;
    std::int64_t unlisted = 0; // past kMaxUntrackedListed, counted only
    // Sections are left out: the diff was cut already, a file did not fit in
    // it or in the budget, or files are unlisted.
    bool truncated = false;
};

// Where the scan's sections go: the bytes left in the reply's diff, and
// whether it was cut already (then no section is added).
struct DiffSpace
{
    std::size_t room = 0;
    bool cut = false;
};

// Reads the entries of `listing` (`git ls-files --others -z`, paths relative
// to `top`) in order. Ends early when `stopping` is set; its result is then
// of no use.
UntrackedScan scanUntracked(const std::filesystem::path &top, std::string_view listing, DiffSpace space,
                            const std::atomic<bool> &stopping, OpenRoad road = OpenRoad::automatic);

} // namespace quillmere::workspace
