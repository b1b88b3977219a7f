#pragma once

// What an agent run changed in a task's folder, and the reader that splits a
// unified diff into per-file patches and classified lines.

#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

struct TaskChangeFile
{
    // The name as it shows: well-formed UTF-8, a byte that is none read as U+FFFD.
    std::string path;
    std::string status; // "added", "deleted", "renamed", anything else a modification
    std::int64_t added = 0;
    std::int64_t deleted = 0;
    bool binary = false;
    // The name's own bytes, only when they are no UTF-8 and `path` could not
    // keep them (two names that differ in such a byte alone show alike). On
    // the wire in Base64, under "pathBytes".
    std::optional<std::string> pathBytes = std::nullopt;

    // The entry's identity in lists and its key among the patches: the
    // name's own bytes.
    const std::string &key() const { return pathBytes ? *pathBytes : path; }
    // "A", "D", "R" for the exact statuses above, "M" otherwise.
    std::string_view marker() const;

    friend bool operator==(const TaskChangeFile &, const TaskChangeFile &) = default;
};

struct TaskChangesSummary
{
    std::int64_t files = 0;
    std::int64_t added = 0;
    std::int64_t deleted = 0;

    // "2 files · +10 −3"
    std::string label() const;

    friend bool operator==(const TaskChangesSummary &, const TaskChangesSummary &) = default;
};

struct TaskChangesRecord
{
    // Larger diffs are dropped whole so a record stays small enough to sync.
    static constexpr std::size_t maxSyncedDiffBytes = 262'144;

    std::string taskID;
    std::string runID; // empty when the builder knows no run
    std::optional<std::string> base;
    std::vector<TaskChangeFile> files;
    std::int64_t added = 0;
    std::int64_t deleted = 0;
    std::optional<std::string> diff;
    bool truncated = false;
    Timestamp updatedAt;
    // Files past the service's cap on what it lists: counted, not in `files`.
    std::optional<std::int64_t> unlisted = std::nullopt;

    // Totals summed from `files`; a diff over the cap is dropped and marks the
    // record truncated. No file is unlisted.
    static TaskChangesRecord make(std::string taskID, std::string runID, std::optional<std::string> base,
                                  std::vector<TaskChangeFile> files, std::optional<std::string> diff, bool truncated,
                                  Timestamp updatedAt);

    // The count of files takes in the unlisted ones.
    std::string summary() const;
    // The patch of one file, by its `key()`; the map is rebuilt on every call.
    std::optional<std::string> patch(std::string_view key) const;

    friend bool operator==(const TaskChangesRecord &, const TaskChangesRecord &) = default;
};

namespace UnifiedDiff {

enum class Kind { header, hunk, added, removed, context };

struct Line
{
    std::int64_t id = 0; // position among the lines returned
    Kind kind = Kind::header;
    // The whole line without its line feed, inside the text that was read:
    // a long diff is drawn without a copy of each line.
    std::string_view text;

    friend bool operator==(const Line &, const Line &) = default;
};

// The lines point into `text`: keep it while they are used. A temporary
// string would leave them dangling, so it is refused.
std::vector<Line> lines(std::string_view text);
inline std::vector<Line> lines(const char *text)
{
    return lines(std::string_view(text));
}
std::vector<Line> lines(std::string &&text) = delete;
// Path to patch text; a later patch of one path replaces an earlier one. The
// path is read back from git's written form into its bytes, as
// `TaskChangeFile::key` holds them.
std::map<std::string, std::string> patches(std::string_view text);

} // namespace UnifiedDiff

constexpr auto fieldsOf(json::Tag<TaskChangeFile>)
{
    using json::field;
    using T = TaskChangeFile;
    return std::tuple{field("path", &T::path),     field("status", &T::status),
                      field("added", &T::added),   field("deleted", &T::deleted),
                      field("binary", &T::binary), field("pathBytes", &T::pathBytes, json::base64)};
}
json::Value encode(const TaskChangeFile &file);
constexpr auto fieldsOf(json::Tag<TaskChangesSummary>)
{
    using json::field;
    using T = TaskChangesSummary;
    return std::tuple{field("files", &T::files), field("added", &T::added), field("deleted", &T::deleted)};
}
json::Value encode(const TaskChangesSummary &summary);
// Taken as they stand: totals are not recomputed and the cap is not applied.
constexpr auto fieldsOf(json::Tag<TaskChangesRecord>)
{
    using json::field;
    using T = TaskChangesRecord;
    return std::tuple{field("taskID", &T::taskID),       field("runID", &T::runID),
                      field("base", &T::base),           field("files", &T::files),
                      field("added", &T::added),         field("deleted", &T::deleted),
                      field("diff", &T::diff),           field("truncated", &T::truncated),
                      field("updatedAt", &T::updatedAt), field("unlisted", &T::unlisted)};
}
json::Value encode(const TaskChangesRecord &record);

} // namespace pairwell
