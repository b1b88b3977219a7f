#include "pairwell/taskviews/TaskChanges.h"

#include "pairwell/json/Base64.h"
#include "pairwell/taskviews/GitPath.h"
#include "pairwell/text/CountText.h"

#include <algorithm>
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

// A name on a "---", "+++" or "rename to" line, as git writes it: ended
// with a TAB when it holds a blank (so that patch tools find its end), and
// quoted when it holds a quote, a backslash, a control character or a byte
// past ASCII. An unquoted name never ends with a TAB: git quotes one.
std::optional<std::string> nameOnLine(std::string_view rest)
{
    if (rest.ends_with('\t'))
        rest.remove_suffix(1);
    return unquoteGitPath(rest);
}

std::optional<std::string> withoutPrefix(std::optional<std::string> name, std::string_view prefix)
{
    if (!name || !name->starts_with(prefix))
        return std::nullopt;
    return name->substr(prefix.size());
}

// The new side's name on the "diff --git" line, for a section without name
// lines (a binary file, a change of mode). An unquoted name holds no quote,
// so a quote starts the second name; two unquoted names are the same one
// unless the file was renamed, so a name that holds " b/" is still found.
std::optional<std::string> headerName(std::string_view line)
{
    const std::string_view rest = line.substr(kFileHeader.size());
    if (rest.starts_with('"')) {
        const auto first = readQuotedGitPath(rest);
        if (!first || first->length >= rest.size() || rest[first->length] != ' ')
            return std::nullopt;
        return withoutPrefix(unquoteGitPath(rest.substr(first->length + 1)), "b/");
    }
    if (const std::size_t quote = rest.find('"'); quote != std::string_view::npos) {
        if (quote == 0 || rest[quote - 1] != ' ')
            return std::nullopt;
        return withoutPrefix(unquoteGitPath(rest.substr(quote)), "b/");
    }
    if (rest.size() >= 5 && (rest.size() - 5) % 2 == 0) {
        const std::size_t n = (rest.size() - 5) / 2;
        if (rest.starts_with("a/") && rest.substr(2 + n, 3) == " b/" && rest.substr(2, n) == rest.substr(5 + n))
            return std::string(rest.substr(5 + n));
    }
    const std::size_t b = line.rfind(" b/");
    if (b != std::string_view::npos)
        return std::string(line.substr(b + 3));
    return std::nullopt;
}

// The path as git wrote it in the section's header, read back into its
// bytes: the key the file lists (`TaskChangeFile::key`) are matched with.
std::optional<std::string> patchPath(const std::vector<std::string_view> &patch)
{
    const std::size_t window = std::min<std::size_t>(patch.size(), 8);
    for (std::size_t i = 0; i < window; ++i) {
        if (patch[i].starts_with("+++ "))
            if (auto name = withoutPrefix(nameOnLine(patch[i].substr(4)), "b/"))
                return name;
        if (patch[i].starts_with("rename to "))
            if (auto name = nameOnLine(patch[i].substr(10)))
                return name;
    }
    for (std::size_t i = 0; i < window; ++i)
        if (patch[i].starts_with("--- "))
            if (auto name = withoutPrefix(nameOnLine(patch[i].substr(4)), "a/"))
                return name;
    return headerName(patch.front());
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
                             .updatedAt = updatedAt,
                             .unlisted = std::nullopt};
}

std::string TaskChangesRecord::summary() const
{
    const std::int64_t count = addSaturating(static_cast<std::int64_t>(files.size()), unlisted.value_or(0));
    return TaskChangesSummary{.files = count, .added = added, .deleted = deleted}.label();
}

std::optional<std::string> TaskChangesRecord::patch(std::string_view key) const
{
    if (!diff)
        return std::nullopt;
    auto map = UnifiedDiff::patches(*diff);
    const auto it = map.find(std::string(key));
    if (it == map.end())
        return std::nullopt;
    return std::move(it->second);
}

namespace UnifiedDiff {

namespace {

Kind kindOf(std::string_view line, bool &insideHunk)
{
    if (line.starts_with("@@")) {
        insideHunk = true;
        return Kind::hunk;
    }
    if (line.starts_with(kFileHeader)) {
        insideHunk = false;
        return Kind::header;
    }
    if (!insideHunk)
        return Kind::header;
    if (line.starts_with('+'))
        return Kind::added;
    if (line.starts_with('-'))
        return Kind::removed;
    return Kind::context;
}

} // namespace

std::vector<Line> lines(std::string_view text)
{
    // The piece after a final line feed is no line. Counted first, so the
    // lines take one allocation of their exact size.
    const std::string_view body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    std::vector<Line> out;
    out.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
    bool insideHunk = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = body.find('\n', start);
        const std::string_view line =
            body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out.push_back(
            Line{.id = static_cast<std::int64_t>(out.size()), .kind = kindOf(line, insideHunk), .text = line});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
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

json::Value encode(const TaskChangeFile &file)
{
    return json::encodeFields(file);
}

json::Value encode(const TaskChangesSummary &summary)
{
    return json::encodeFields(summary);
}

json::Value encode(const TaskChangesRecord &record)
{
    return json::encodeFields(record);
}

} // namespace pairwell
