#include "workspace-service/TaskChanges.h"

#include "pairwell/json/Utf8.h"
#include "workspace-service/Agents.h"
#include "workspace-service/GitNameStatus.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/git/GitReaders.h"
#include "workspace-service/runner/RunStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

namespace quillmere::workspace {

namespace {

// What one request reads of untracked files in all. They are read on the
// service's thread, so an agent that writes many large files must not stall
// every other request; the files past it are listed without counts.
constexpr std::size_t kUntrackedReadBudget = 32 * 1024 * 1024;
// Git's own test for binary content: a NUL among the first 8 KiB.
constexpr std::size_t kBinaryProbe = 8000;

std::string statusWord(std::string_view letter)
{
    switch (letter.empty() ? 'M' : letter.front()) {
    case 'A':
        return "added";
    case 'D':
        return "deleted";
    case 'R':
        return "renamed";
    default:
        return "modified";
    }
}

std::int64_t lineCount(std::string_view text)
{
    const auto n = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A path in a patch's header, written as git writes it: in double quotes
// with C escapes when it holds a quote, a backslash or a control character.
std::string quotedPath(std::string_view prefix, std::string_view path)
{
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '\\' || u < 0x20 || u == 0x7F;
    });
    if (plain)
        return std::string(prefix) + std::string(path);
    std::string out = "\"" + std::string(prefix);
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                const char octal[] = {'\\', char('0' + (u >> 6)), char('0' + ((u >> 3) & 7)), char('0' + (u & 7)), 0};
                out += octal;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The "new file" section git would write for an untracked file.
std::string newFileSection(const std::string &path, std::string_view mode, std::optional<std::string_view> content)
{
    std::string out = "diff --git " + quotedPath("a/", path) + " " + quotedPath("b/", path) + "\nnew file mode "
                      + std::string(mode) + "\n";
    if (!content) {
        out += "Binary files /dev/null and " + quotedPath("b/", path) + " differ\n";
        return out;
    }
    if (content->empty())
        return out;
    out += "--- /dev/null\n+++ " + quotedPath("b/", path) + "\n@@ -0,0 +1";
    const std::int64_t lines = lineCount(*content);
    if (lines != 1)
        out += "," + std::to_string(lines);
    out += " @@\n";
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        out += '+';
        out += rest.substr(0, end);
        out += '\n';
        if (end == std::string_view::npos) {
            out += "\\ No newline at end of file\n";
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return out;
}

// What an untracked entry holds, examined without following a link and
// without opening anything but a regular file.
struct Untracked
{
    TaskChangeFile file;
    std::string section; // empty: listed without content
    bool counted = true; // false: past the read budget, its lines unknown
    bool leftOut = false; // its text did not fit in the diff
};

// What reading an untracked file found.
struct UntrackedContent
{
    bool binary = false;
    std::int64_t lines = 0;
    std::string text; // only when kept
};

// Reads the regular file `fd` (of `size` bytes as lstat saw it) in chunks,
// taking what it reads from `budget`: whether its first 8 KiB hold a NUL,
// its line count, and its text when `keep`. A binary file is read no further.
UntrackedContent readUntrackedContent(int fd, std::size_t size, bool keep, std::size_t &budget)
{
    UntrackedContent out;
    if (keep)
        out.text.reserve(size);
    std::array<char, 64 * 1024> chunk{};
    std::size_t done = 0;
    char last = '\n';
    while (done < size && budget > 0) {
        const ssize_t n = ::read(fd, chunk.data(), std::min({chunk.size(), size - done, budget}));
        if (n <= 0)
            break;
        const std::string_view piece(chunk.data(), static_cast<std::size_t>(n));
        if (done < kBinaryProbe && piece.substr(0, kBinaryProbe - done).find('\0') != std::string_view::npos) {
            budget -= piece.size();
            out.binary = true;
            out.text.clear();
            return out;
        }
        done += piece.size();
        budget -= piece.size();
        out.lines += static_cast<std::int64_t>(std::count(piece.begin(), piece.end(), '\n'));
        last = piece.back();
        if (keep)
            out.text.append(piece);
    }
    if (last != '\n')
        ++out.lines;
    return out;
}

// `diffRoom`: the bytes left in the reply's diff; a file whose text cannot
// fit there is counted without being kept.
Untracked examineUntracked(const std::filesystem::path &top, const std::string &path, std::size_t diffRoom,
                           std::size_t &budget)
{
    Untracked out{.file = {.path = pairwell::json::wellFormedUtf8(path),
                           .status = "added",
                           .added = 0,
                           .deleted = 0,
                           .binary = false},
                  .section = {},
                  .counted = true,
                  .leftOut = false};
    const std::filesystem::path full = top / path;
    struct stat st
    {
    };
    if (::lstat(full.c_str(), &st) != 0)
        return out;
    if (S_ISLNK(st.st_mode)) {
        // The link's own text, as git shows it; what it points at is never read.
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
        if (n < 0)
            return out;
        target.resize(static_cast<std::size_t>(n));
        out.file.added = 1;
        out.section = newFileSection(path, "120000", target);
        return out;
    }
    if (!S_ISREG(st.st_mode))
        return out;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Counted whole or not at all: a part of a file's lines would be a wrong count.
    if (size > budget) {
        out.counted = false;
        return out;
    }
    const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return out;
    const UntrackedContent content = readUntrackedContent(fd, static_cast<std::size_t>(size), size <= diffRoom, budget);
    ::close(fd);
    const std::string_view mode = (st.st_mode & S_IXUSR) ? "100755" : "100644";
    if (content.binary) {
        out.file.binary = true;
        out.section = newFileSection(path, mode, std::nullopt);
        return out;
    }
    out.file.added = content.lines;
    if (size <= diffRoom)
        out.section = newFileSection(path, mode, content.text);
    else
        out.leftOut = true;
    return out;
}

// Whole "diff --git" sections of `text` that fit in `room` bytes.
std::size_t wholeSectionsWithin(std::string_view text, std::size_t room)
{
    if (text.size() <= room)
        return text.size();
    const std::size_t cut = text.rfind("\ndiff --git ", room == 0 ? 0 : room - 1);
    return cut == std::string_view::npos ? 0 : cut + 1;
}

} // namespace

ChangesSource changesSourceOf(Database &db, std::string_view taskId)
{
    const TaskRow task = requireTask(db, taskId);
    ChangesSource source;
    if (const auto run = latestRunOf(db, task.id)) {
        source.runId = run->run.id;
        if (run->run.taskWorkspace) {
            source.folder = run->run.taskWorkspace->worktree;
            source.base = run->run.startCommit;
            return source;
        }
        if (!run->run.workingFolder.empty()) {
            source.folder = run->run.workingFolder;
            return source;
        }
    }
    const std::string project = effectiveFolder(db, task.boardId);
    if (!project.empty())
        source.folder = project;
    return source;
}

bool storeChangesSummary(Database &db, const std::string &runId, const TaskChangesResult &changes)
{
    Transaction tx(db);
    auto stored = loadRun(db, runId);
    if (!stored)
        return false;
    const TaskChangesSummary summary{
        .files = static_cast<std::int64_t>(changes.files.size()), .added = changes.added, .deleted = changes.deleted};
    if (stored->run.changes == summary)
        return false;
    stored->run.changes = summary;
    saveRun(db, *stored);
    tx.commit();
    return true;
}

QCoro::Task<GitResult> ChangesReader::git(std::filesystem::path folder, std::vector<std::string> arguments,
                                          qsizetype outputCap, std::string input) const
{
    GitCommand command{.arguments = std::move(arguments),
                       .folder = std::move(folder),
                       .access = GitAccess::read,
                       .timeout = kGitReadTimeout,
                       .outputCap = outputCap,
                       .input = std::move(input),
                       // Paths in the patches' headers as they are, like the
                       // -z lists, so a file and its patch match.
                       .config = {{"core.quotePath", "false"}}};
    co_return co_await m_git.run(std::move(command));
}

QCoro::Task<std::string> ChangesReader::revisionToCompare(std::filesystem::path top, TaskChangesResult &out) const
{
    if (m_source.base) {
        const GitResult base = co_await git(top, gitArguments("rev-parse", "--verify", "--quiet", *m_source.base + "^{commit}"));
        if (base.ok()) {
            out.base = *m_source.base;
            co_return *m_source.base;
        }
    }
    const GitResult head = co_await git(top, gitArguments("rev-parse", "--verify", "--quiet", "HEAD^{commit}"));
    if (head.ok())
        co_return std::string("HEAD");
    // No commit yet: everything counts as added.
    const GitResult empty = co_await git(top, gitArguments("hash-object", "-t", "tree", "--stdin"), 1024, "");
    if (!empty.ok())
        throw OperationError(error_code::serviceError, "Git couldn’t read the task’s changes: " + empty.failure(), false);
    std::string tree = empty.output;
    while (!tree.empty() && (tree.back() == '\n' || tree.back() == '\r'))
        tree.pop_back();
    co_return tree;
}

QCoro::Task<TaskChangesResult> ChangesReader::read() const
{
    TaskChangesResult out;
    out.folder = m_source.folder;
    if (!m_source.folder)
        co_return out;
    std::error_code ec;
    if (!std::filesystem::is_directory(*m_source.folder, ec))
        co_return out;
    const GitResult inside = co_await git(*m_source.folder, gitArguments("rev-parse", "--show-toplevel"), 64 * 1024);
    if (!inside.ok())
        co_return out;
    std::string topText = inside.output;
    while (!topText.empty() && (topText.back() == '\n' || topText.back() == '\r'))
        topText.pop_back();
    const std::filesystem::path top = topText;
    out.repository = true;
    const std::string revision = co_await revisionToCompare(top, out);

    const auto failed = [](const GitResult &r) {
        throw OperationError(error_code::serviceError, "Git couldn’t read the task’s changes: " + r.failure(), false);
    };
    const GitResult numstat = co_await git(top, gitArguments("diff", "--numstat", "-z", "-M", revision, "--"));
    if (!numstat.ok())
        failed(numstat);
    const GitResult names = co_await git(top, gitArguments("diff", "--name-status", "-z", "-M", revision, "--"));
    if (!names.ok())
        failed(names);
    const GitResult others =
        co_await git(top, gitArguments("ls-files", "--others", "--exclude-standard", "-z", "--"));
    if (!others.ok())
        failed(others);
    // One more byte than the reply holds: past it, git is stopped and the
    // sections that fit are kept. The prefixes and colour are pinned, as the
    // repository's or the user's diff settings would change the text the app
    // cuts into files.
    const GitResult patch = co_await git(
        top, gitArguments("diff", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", "-M", revision, "--"),
        static_cast<qsizetype>(kMaxChangesDiff) + 1);
    const bool patchCut = patch.ending == CommandResult::Ending::outputTooLarge;
    if (!patch.ok() && !patchCut)
        failed(patch);

    std::map<std::string, std::string> statuses;
    for (const NameStatus &entry : parseNameStatus(names.output))
        statuses[entry.path] = statusWord(entry.status);
    for (const NumstatEntry &entry : parseNumstat(numstat.output)) {
        const auto status = statuses.find(entry.path);
        TaskChangeFile file{.path = pairwell::json::wellFormedUtf8(entry.path),
                            .status = status != statuses.end() ? status->second : "modified",
                            .added = entry.added.value_or(0),
                            .deleted = entry.deleted.value_or(0),
                            .binary = entry.binary()};
        out.added += file.added;
        out.deleted += file.deleted;
        out.files.push_back(std::move(file));
    }

    // Bytes that are no UTF-8 become U+FFFD before the cut, so the reply
    // stays within its size.
    std::string diff = pairwell::json::wellFormedUtf8(patch.output);
    const std::size_t keep = wholeSectionsWithin(diff, kMaxChangesDiff);
    out.truncated = patchCut || keep < diff.size();
    diff.resize(keep);
    std::size_t budget = kUntrackedReadBudget;
    std::string_view listed = others.output;
    while (!listed.empty()) {
        const std::size_t end = listed.find('\0');
        if (end == std::string_view::npos)
            break;
        const std::string path(listed.substr(0, end));
        listed.remove_prefix(end + 1);
        Untracked u = examineUntracked(top, path, out.truncated ? 0 : kMaxChangesDiff - diff.size(), budget);
        out.added += u.file.added;
        // A file left uncounted or too large for the diff has no section:
        // the diff says some are left out.
        if (!u.counted || u.leftOut)
            out.truncated = true;
        if (!out.truncated && !u.section.empty()) {
            std::string section = pairwell::json::wellFormedUtf8(u.section);
            if (diff.size() + section.size() <= kMaxChangesDiff)
                diff += section;
            else
                out.truncated = true;
        }
        out.files.push_back(std::move(u.file));
    }
    out.diff = std::move(diff);
    co_return out;
}

} // namespace quillmere::workspace
