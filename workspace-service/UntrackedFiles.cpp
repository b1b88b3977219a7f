#include "workspace-service/UntrackedFiles.h"

#include "pairwell/json/Utf8.h"
#include "pairwell/taskviews/GitPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace quillmere::workspace {

namespace {

// Git's own test for binary content: a NUL among the first 8,000 bytes.
constexpr std::size_t kBinaryProbe = 8000;
// What one read takes, in the one buffer of a scan.
constexpr std::size_t kChunk = 64 * 1024;

std::int64_t lineCount(std::string_view text)
{
    const auto n = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A name line as git writes it: quoted where it quotes, and ended with a TAB
// when the name holds a blank.
std::string nameLine(std::string_view marker, std::string_view path)
{
    return std::string(marker) + pairwell::quoteGitPath("b/" + std::string(path))
           + (path.find(' ') != std::string_view::npos ? "\t\n" : "\n");
}

// The "new file" section git would write for an untracked file.
std::string newFileSection(std::string_view path, std::string_view mode, std::optional<std::string_view> content)
{
    const std::string name(path);
    const std::string b = pairwell::quoteGitPath("b/" + name);
    std::string out = "diff --git " + pairwell::quoteGitPath("a/" + name) + " " + b + "\nnew file mode "
                      + std::string(mode) + "\n";
    if (!content) {
        out += "Binary files /dev/null and " + b + " differ\n";
        return out;
    }
    if (content->empty())
        return out;
    out += "--- /dev/null\n" + nameLine("+++ ", path) + "@@ -0,0 +1";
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

// What an untracked entry holds.
struct Untracked
{
    TaskChangeFile file;
    std::string section; // empty: listed without content
    bool counted = true; // false: past the read budget, its lines unknown
    bool leftOut = false; // its text did not fit in the diff
};

struct UntrackedContent
{
    bool binary = false;
    std::int64_t lines = 0;
    std::string text; // only when kept
};

// What one scan reads with: its budget, one buffer, and the folder of the
// last file opened (the listing is sorted, so a folder's files come
// together).
class Reader
{
public:
    Reader(const std::filesystem::path &top, OpenRoad road)
        : m_root(openFolder(top)), m_road(road), m_buffer(std::make_unique_for_overwrite<char[]>(kChunk))
    {
    }

    // `diffRoom`: the bytes left in the reply's diff; a file whose text
    // cannot fit there is counted without being kept.
    Untracked examine(std::string_view path, std::size_t diffRoom);

private:
    int folder(std::string_view name);
    UntrackedContent read(int fd, std::size_t size, bool keep);

    OwnedFd m_root;
    OpenRoad m_road;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_budget = kUntrackedReadBudget;
    std::optional<std::string> m_folderName;
    OwnedFd m_folder;
};

// The folder a file is in, opened beneath the worktree without following a
// link on the way: -1 when it does not open so.
int Reader::folder(std::string_view name)
{
    if (name.empty())
        return m_root.get();
    if (m_folderName != name) {
        m_folderName = std::string(name);
        m_folder = m_root ? openBeneath(m_root.get(), name, O_PATH | O_DIRECTORY, m_road) : OwnedFd();
    }
    return m_folder.get();
}

// Reads the regular file `fd` (of `size` bytes) in chunks, taking what it
// reads from the budget: whether its first 8,000 bytes hold a NUL, its line
// count, and its text when `keep`. A binary file is read no further.
UntrackedContent Reader::read(int fd, std::size_t size, bool keep)
{
    UntrackedContent out;
    if (keep)
        out.text.reserve(size);
    std::size_t done = 0;
    char last = '\n';
    while (done < size && m_budget > 0) {
        const ssize_t n = ::read(fd, m_buffer.get(), std::min({kChunk, size - done, m_budget}));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const std::string_view piece(m_buffer.get(), static_cast<std::size_t>(n));
        m_budget -= piece.size();
        if (done < kBinaryProbe && piece.substr(0, kBinaryProbe - done).find('\0') != std::string_view::npos) {
            out.binary = true;
            out.text.clear();
            return out;
        }
        done += piece.size();
        out.lines += static_cast<std::int64_t>(std::count(piece.begin(), piece.end(), '\n'));
        last = piece.back();
        if (keep)
            out.text.append(piece);
    }
    if (last != '\n')
        ++out.lines;
    return out;
}

Untracked Reader::examine(std::string_view path, std::size_t diffRoom)
{
    Untracked out{.file = changedFile(path, "added"), .section = {}, .counted = true, .leftOut = false};
    const std::size_t slash = path.rfind('/');
    const int at = folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    const std::string leaf(slash == std::string_view::npos ? path : path.substr(slash + 1));
    struct stat st
    {
    };
    if (at < 0 || ::fstatat(at, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return out;
    if (S_ISLNK(st.st_mode)) {
        // The link's own text, as git shows it; what it points at is never read.
        const ssize_t n = ::readlinkat(at, leaf.c_str(), m_buffer.get(), 4096);
        if (n < 0)
            return out;
        out.file.added = 1;
        out.section = newFileSection(path, "120000", std::string_view(m_buffer.get(), static_cast<std::size_t>(n)));
        return out;
    }
    if (!S_ISREG(st.st_mode))
        return out;
    // Opened from its folder without following a link, and checked again:
    // it may have been swapped since it was looked at.
    const OwnedFd fd(::openat(at, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Counted whole or not at all: a part of a file's lines would be a wrong count.
    if (size > m_budget) {
        out.counted = false;
        return out;
    }
    const UntrackedContent content = read(fd.get(), static_cast<std::size_t>(size), size <= diffRoom);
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

} // namespace

TaskChangeFile changedFile(std::string_view name, std::string status)
{
    std::string shown = pairwell::json::wellFormedUtf8(name);
    std::optional<std::string> bytes;
    if (shown != name)
        bytes = std::string(name);
    return TaskChangeFile{.path = std::move(shown),
                          .status = std::move(status),
                          .added = 0,
                          .deleted = 0,
                          .binary = false,
                          .pathBytes = std::move(bytes)};
}

UntrackedScan scanUntracked(const std::filesystem::path &top, std::string_view listing, DiffSpace space,
                            const std::atomic<bool> &stopping, OpenRoad road)
{
    UntrackedScan out;
    out.truncated = space.cut;
    Reader reader(top, road);
    while (!stopping.load(std::memory_order_relaxed)) {
        const std::size_t end = listing.find('\0');
        if (end == std::string_view::npos)
            break;
        const std::string_view path = listing.substr(0, end);
        listing.remove_prefix(end + 1);
        if (out.files.size() == kMaxUntrackedListed) {
            out.unlisted = 1 + static_cast<std::int64_t>(std::count(listing.begin(), listing.end(), '\0'));
            out.truncated = true;
            break;
        }
        Untracked u = reader.examine(path, out.truncated ? 0 : space.room - out.diff.size());
        out.added += u.file.added;
        // A file left uncounted or too large for the diff has no section:
        // the diff says some are left out.
        if (!u.counted || u.leftOut)
            out.truncated = true;
        if (!out.truncated && !u.section.empty()) {
            std::string section = pairwell::json::wellFormedUtf8(u.section);
            if (out.diff.size() + section.size() <= space.room)
                out.diff += section;
            else
                out.truncated = true;
        }
        out.files.push_back(std::move(u.file));
    }
    return out;
}

} // namespace quillmere::workspace
