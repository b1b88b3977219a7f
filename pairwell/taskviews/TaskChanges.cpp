#include "pairwell/taskviews/TaskChanges.h"

#include "pairwell/taskviews/Coding.h"
#include "pairwell/text/CountText.h"

#include <limits>

namespace pairwell {

namespace {

// Counts come from the service; a sum past the 64-bit range stops at its end
// rather than wrapping.
std::int64_t addSaturating(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Cut at every line feed, empty pieces kept: n line feeds give n + 1 pieces.
// A carriage return before a line feed stays at the end of its piece.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', start)) {
        pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

constexpr std::string_view kFileHeader = "diff --git ";

std::optional<std::string> patchPath(const std::vector<std::string_view> &patch)
{
    const std::size_t window = std::min<std::size_t>(patch.size(), 8);
    for (std::size_t i = 0; i < window; ++i) {
        if (patch[i].starts_with("+++ b/"))
            return std::string(patch[i].substr(6));
        if (patch[i].starts_with("rename to "))
            return std::string(patch[i].substr(10));
    }
    for (std::size_t i = 0; i < window; ++i)
        if (patch[i].starts_with("--- a/"))
            return std::string(patch[i].substr(6));
    const std::size_t b = patch.front().rfind(" b/");
    if (b != std::string_view::npos)
        return std::string(patch.front().substr(b + 3));
    return std::nullopt;
}

void flush(std::map<std::string, std::string> &out, const std::vector<std::string_view> &patch)
{
    auto path = patchPath(patch);
    if (!path)
        return;
    std::string text;
    for (const std::string_view line : patch) {
        text += line;
        text += '\n';
    }
    out.insert_or_assign(std::move(*path), std::move(text));
}

} // namespace

std::string_view TaskChangeFile::marker() const
{
    if (status == "added")
        return "A";
    if (status == "deleted")
        return "D";
    if (status == "renamed")
        return "R";
    return "M";
}

std::string TaskChangesSummary::label() const
{
    return countText(files, "file", "files") + " \u00B7 +" + std::to_string(added) + " \u2212"
           + std::to_string(deleted);
}

TaskChangesRecord TaskChangesRecord::make(std::string taskID, std::string runID, std::optional<std::string> base,
                                          std::vector<TaskChangeFile> files, std::optional<std::string> diff,
                                          bool truncated, Timestamp updatedAt)
{
    std::int64_t added = 0;
    std::int64_t deleted = 0;
    for (const TaskChangeFile &file : files) {
        added = addSaturating(added, file.added);
        deleted = addSaturating(deleted, file.deleted);
    }
    const bool dropDiff = diff && diff->size() > maxSyncedDiffBytes;
    if (dropDiff)
        diff.reset();
    return TaskChangesRecord{.taskID = std::move(taskID),
                             .runID = std::move(runID),
                             .base = std::move(base),
                             .files = std::move(files),
                             .added = added,
                             .deleted = deleted,
                             .diff = std::move(diff),
                             .truncated = truncated || dropDiff,
                             .updatedAt = updatedAt};
}

std::string TaskChangesRecord::summary() const
{
    return TaskChangesSummary{.files = static_cast<std::int64_t>(files.size()), .added = added, .deleted = deleted}
        .label();
}

std::optional<std::string> TaskChangesRecord::patch(std::string_view path) const
{
    if (!diff)
        return std::nullopt;
    auto map = UnifiedDiff::patches(*diff);
    const auto it = map.find(std::string(path));
    if (it == map.end())
        return std::nullopt;
    return std::move(it->second);
}

namespace UnifiedDiff {

std::vector<Line> lines(std::string_view text)
{
    std::vector<std::string_view> pieces = splitLines(text);
    if (text.ends_with('\n'))
        pieces.pop_back();
    std::vector<Line> out;
    out.reserve(pieces.size());
    bool insideHunk = false;
    for (const std::string_view piece : pieces) {
        Kind kind = Kind::context;
        if (piece.starts_with("@@")) {
            kind = Kind::hunk;
            insideHunk = true;
        } else if (piece.starts_with(kFileHeader)) {
            kind = Kind::header;
            insideHunk = false;
        } else if (!insideHunk) {
            kind = Kind::header;
        } else if (piece.starts_with('+')) {
            kind = Kind::added;
        } else if (piece.starts_with('-')) {
            kind = Kind::removed;
        }
        out.push_back(Line{.id = static_cast<std::int64_t>(out.size()), .kind = kind, .text = std::string(piece)});
    }
    return out;
}

std::map<std::string, std::string> patches(std::string_view text)
{
    std::map<std::string, std::string> out;
    std::vector<std::string_view> current;
    for (const std::string_view piece : splitLines(text)) {
        if (piece.starts_with(kFileHeader)) {
            if (!current.empty())
                flush(out, current);
            current.assign(1, piece);
        } else if (!current.empty()) {
            current.push_back(piece);
        }
    }
    if (!current.empty()) {
        // Only the empty piece after a final line feed goes; an empty line
        // before the next section stays with its patch.
        if (current.back().empty())
            current.pop_back();
        flush(out, current);
    }
    return out;
}

} // namespace UnifiedDiff

TaskChangeFile decode(const json::Value &v, const json::Path &p, json::Tag<TaskChangeFile>)
{
    const json::Object o(v, p);
    return TaskChangeFile{.path = o.required<std::string>("path"),
                          .status = o.required<std::string>("status"),
                          .added = o.required<std::int64_t>("added"),
                          .deleted = o.required<std::int64_t>("deleted"),
                          .binary = o.required<bool>("binary")};
}

json::Value encode(const TaskChangeFile &file)
{
    return json::Value{{"path", file.path},
                       {"status", file.status},
                       {"added", file.added},
                       {"deleted", file.deleted},
                       {"binary", file.binary}};
}

TaskChangesSummary decode(const json::Value &v, const json::Path &p, json::Tag<TaskChangesSummary>)
{
    const json::Object o(v, p);
    return TaskChangesSummary{.files = o.required<std::int64_t>("files"),
                              .added = o.required<std::int64_t>("added"),
                              .deleted = o.required<std::int64_t>("deleted")};
}

json::Value encode(const TaskChangesSummary &summary)
{
    return json::Value{{"files", summary.files}, {"added", summary.added}, {"deleted", summary.deleted}};
}

TaskChangesRecord decode(const json::Value &v, const json::Path &p, json::Tag<TaskChangesRecord>)
{
    const json::Object o(v, p);
    return TaskChangesRecord{.taskID = o.required<std::string>("taskID"),
                             .runID = o.required<std::string>("runID"),
                             .base = o.optional<std::string>("base"),
                             .files = o.required<std::vector<TaskChangeFile>>("files"),
                             .added = o.required<std::int64_t>("added"),
                             .deleted = o.required<std::int64_t>("deleted"),
                             .diff = o.optional<std::string>("diff"),
                             .truncated = o.required<bool>("truncated"),
                             .updatedAt = o.required<Timestamp>("updatedAt")};
}

json::Value encode(const TaskChangesRecord &record)
{
    json::Value out{{"taskID", record.taskID},
                    {"runID", record.runID},
                    {"files", coding::value(record.files)},
                    {"added", record.added},
                    {"deleted", record.deleted},
                    {"truncated", record.truncated},
                    {"updatedAt", encode(record.updatedAt)}};
    coding::putOptional(out, "base", record.base);
    coding::putOptional(out, "diff", record.diff);
    return out;
}

} // namespace pairwell
