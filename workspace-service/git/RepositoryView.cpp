#include "workspace-service/git/RepositoryView.h"

#include "pairwell/json/Utf8.h"
#include "workspace-service/OperationError.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace fs = std::filesystem;

namespace {

// The common folder's entries a command reads or writes through the view:
// the real ones, linked. Git takes a lock beside a linked file's target (a
// packed-refs rewrite lands in the repository's own), and writes a ref in
// place inside the linked folders. Not the old `remotes` and `branches`
// files, which name addresses as settings do.
constexpr std::array<const char *, 6> kShared{"objects", "refs", "packed-refs", "logs", "worktrees", "shallow"};

// Files of `info` git reads as patterns: copied as settings are.
constexpr std::array<const char *, 2> kInfoFiles{"exclude", "attributes"};

// The settings that name a file git reads outside the checkout, each with
// the name of its copy and the file git reads when the setting is not set
// (under the user's XDG configuration folder).
struct NamedFile
{
    const char *key;
    const char *copy;
    const char *fallback;
};
constexpr std::array<NamedFile, 4> kNamedFiles{{
    {"core.excludesfile", "named-excludes", "git/ignore"},
    {"core.attributesfile", "named-attributes", "git/attributes"},
    {"diff.orderfile", "named-order", nullptr},
    {"mailmap.file", "named-mailmap", nullptr},
}};

// Last in the settings, so it wins over the repository's: git then reads no
// `config.worktree` of its own (the view holds it when the repository turns
// it on).
constexpr std::string_view kNoWorktreeFile = "[extensions]\n\tworktreeConfig = false\n";

std::string shown(const fs::path &path)
{
    return pairwell::json::wellFormedUtf8(path.string());
}

[[noreturn]] void refuse(const std::string &sentence)
{
    conflict(sentence);
}

[[noreturn]] void refuseFile(const fs::path &file, const std::string &cause)
{
    refuse("Git reads “" + shown(file) + "”, which " + cause + ", so Quillmere doesn’t run git there.");
}

[[noreturn]] void refuseNamed(std::string_view key, const fs::path &file, const std::string &cause)
{
    refuse("Git’s setting “" + std::string(key) + "” names “" + shown(file) + "”, which " + cause
           + ", so Quillmere doesn’t run git there.");
}

// What is in a regular file's place, as the refusal says it.
std::string kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "is a symbolic link";
    if (S_ISFIFO(mode))
        return "is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "isn’t a regular file";
}

std::string tooLarge()
{
    return "is larger than 1 MiB";
}

std::string unreadable(int error)
{
    return std::string("couldn’t be read (") + std::strerror(error) + ")";
}

// Reads an open regular file of at most kMaxSettingsFile bytes; the cause
// of a refusal otherwise.
std::optional<std::string> readOpened(int fd, std::string &bytes)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return unreadable(errno);
    if (!S_ISREG(st.st_mode))
        return kindOf(st.st_mode);
    if (std::size_t(st.st_size) > kMaxSettingsFile)
        return tooLarge();
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(errno);
        if (n == 0)
            return std::nullopt;
        bytes.append(chunk, std::size_t(n));
        if (bytes.size() > kMaxSettingsFile)
            return tooLarge();
    }
}

struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The bytes of a file git reads, or none when it is not there; the cause
// of a refusal otherwise. `follow`: a link is followed (a file the user's
// own settings name may be one of the user's dotfiles).
std::optional<std::string> readFile(const fs::path &file, bool follow, std::string &cause)
{
    cause.clear();
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
    // Nothing but a regular file is opened: opening a device may act.
    struct stat st
    {
    };
    const int looked = follow ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st);
    if (looked != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        cause = unreadable(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        cause = kindOf(st.st_mode);
        return std::nullopt;
    }
    const Descriptor opened{::open(file.c_str(), flags)};
    if (opened.fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        cause = errno == ELOOP ? kindOf(S_IFLNK) : unreadable(errno);
        return std::nullopt;
    }
    std::string bytes;
    if (auto refused = readOpened(opened.fd, bytes)) {
        cause = std::move(*refused);
        return std::nullopt;
    }
    return bytes;
}

void writeFile(const fs::path &file, std::string_view bytes)
{
    const Descriptor out{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    bool written = out.fd >= 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? std::size_t(n) : 0;
    }
    if (!written)
        throw OperationError(error_code::serviceError,
                             "Quillmere couldn’t write “" + shown(file) + "”: " + std::strerror(errno) + ".", false);
}

std::string withoutLineEnds(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

// A folder a repository file names, relative to `base`; none when it is not
// there.
std::optional<fs::path> folderNamed(const fs::path &base, const std::string &named)
{
    std::error_code ec;
    fs::path folder = fs::canonical(base / named, ec);
    if (ec || !fs::is_directory(folder, ec))
        return std::nullopt;
    return folder;
}

bool hasHead(const fs::path &gitDir)
{
    struct stat st
    {
    };
    return ::lstat((gitDir / "HEAD").c_str(), &st) == 0;
}

// The shared folder of `gitDir`: the one its `commondir` names, else itself.
fs::path commonDirOf(const fs::path &gitDir)
{
    const fs::path file = gitDir / "commondir";
    std::string cause;
    const auto text = readFile(file, false, cause);
    if (!cause.empty())
        refuseFile(file, cause);
    if (!text)
        return gitDir;
    const std::string named = commonDirTarget(*text);
    const auto common = folderNamed(gitDir, named);
    if (named.empty() || !common)
        refuse("The git folder “" + shown(named) + "” named in “" + shown(file)
               + "” isn’t there, so Quillmere doesn’t run git there.");
    return *common;
}

RepositoryPlace placeOf(const fs::path &top, const fs::path &dotGit, bool isFile)
{
    fs::path gitDir;
    if (!isFile) {
        std::error_code ec;
        gitDir = fs::canonical(dotGit, ec);
    } else {
        std::string cause;
        const auto text = readFile(dotGit, false, cause);
        if (!cause.empty())
            refuseFile(dotGit, cause);
        const auto named = text ? gitFileTarget(*text) : std::nullopt;
        if (!named)
            refuse("“" + shown(dotGit) + "” doesn’t name a git folder, so Quillmere doesn’t run git there.");
        const auto folder = folderNamed(top, *named);
        if (!folder || !hasHead(*folder))
            refuse("The git folder “" + shown(*named) + "” named in “" + shown(dotGit)
                   + "” isn’t there, so Quillmere doesn’t run git there.");
        gitDir = *folder;
    }
    return RepositoryPlace{.top = top, .gitDir = gitDir, .commonDir = commonDirOf(gitDir)};
}

// A setting's path as git reads it: "~/" and "~user/" from the home
// folders, a relative one from the checkout's root.
fs::path expanded(const std::string &value, const fs::path &top)
{
    if (value.starts_with('~')) {
        const std::size_t slash = value.find('/');
        const std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string rest = slash == std::string::npos ? std::string() : value.substr(slash + 1);
        if (user.empty())
            return fs::path(QDir::homePath().toStdString()) / rest;
        if (const passwd *entry = ::getpwnam(user.c_str()); entry && entry->pw_dir)
            return fs::path(entry->pw_dir) / rest;
    }
    const fs::path path(value);
    return path.is_absolute() ? path : top / path;
}

// The user's XDG configuration folder, as git finds it.
fs::path xdgConfigHome()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return fs::path(xdg.toStdString());
    return fs::path(QDir::homePath().toStdString()) / ".config";
}

} // namespace

bool isTrue(const std::optional<std::string> &value)
{
    if (!value)
        return true;
    const QString v = QString::fromStdString(*value).trimmed().toLower();
    if (v == u"true" || v == u"yes" || v == u"on")
        return true;
    if (v.isEmpty() || v == u"false" || v == u"no" || v == u"off")
        return false;
    bool number = false;
    const long long n = v.toLongLong(&number);
    return !number || n != 0;
}

std::optional<std::string> gitFileTarget(std::string_view text)
{
    constexpr std::string_view kPrefix = "gitdir: ";
    if (!text.starts_with(kPrefix))
        return std::nullopt;
    std::string named = withoutLineEnds(text.substr(kPrefix.size()));
    if (named.empty() || named.find('\0') != std::string::npos)
        return std::nullopt;
    return named;
}

std::string commonDirTarget(std::string_view text)
{
    std::string named = withoutLineEnds(text);
    return named.find('\0') == std::string::npos ? named : std::string();
}

std::optional<std::string> readSettingsFile(const fs::path &file)
{
    std::string cause;
    auto bytes = readFile(file, false, cause);
    if (!cause.empty())
        refuseFile(file, cause);
    return bytes;
}

std::optional<RepositoryPlace> findRepository(const fs::path &folder)
{
    std::error_code ec;
    fs::path dir = fs::canonical(folder, ec);
    if (ec)
        return std::nullopt;
    for (;;) {
        const fs::path dotGit = dir / ".git";
        struct stat st
        {
        };
        if (::lstat(dotGit.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode))
                return placeOf(dir, dotGit, true);
            if (!S_ISDIR(st.st_mode))
                refuseFile(dotGit, kindOf(st.st_mode));
            // A folder without HEAD is no git folder: git looks further up.
            if (hasHead(dotGit))
                return placeOf(dir, dotGit, false);
        }
        if (!dir.has_relative_path())
            return std::nullopt;
        dir = dir.parent_path();
    }
}

void requireProjectRepository(const RepositoryPlace &place, const std::optional<RepositoryPlace> &project,
                              const fs::path &projectFolder)
{
    if (!project)
        refuse("The project’s folder “" + shown(projectFolder)
               + "” isn’t in a git repository, so Quillmere doesn’t run git in the task’s checkout “" + shown(place.top)
               + "”.");
    const fs::path &common = project->commonDir;
    // The project's own checkout, or a worktree in the project's repository.
    const bool ownFolder = place.top == project->top ? place.gitDir == project->gitDir
                                                     : place.gitDir.parent_path() == common / "worktrees";
    if (!ownFolder)
        refuse("The git folder “" + shown(place.gitDir) + "” named in “" + shown(place.top / ".git")
               + "” isn’t part of the project’s repository “" + shown(common)
               + "”, so Quillmere doesn’t run git there.");
    if (place.commonDir != common)
        refuse("The git folder “" + shown(place.commonDir) + "” named in “" + shown(place.gitDir / "commondir")
               + "” isn’t the project’s repository “" + shown(common) + "”, so Quillmere doesn’t run git there.");
}

namespace {

QString privateFolderTemplate(const fs::path &scratch)
{
    if (scratch.empty())
        return QDir::tempPath() + QStringLiteral("/quillmere-git-XXXXXX");
    ::mkdir(scratch.c_str(), 0700);
    return QString::fromStdString((scratch / "git-XXXXXX").string());
}

} // namespace

RepositoryView::RepositoryView(RepositoryPlace place, const fs::path &scratch)
    : m_place(std::move(place)), m_dir(privateFolderTemplate(scratch))
{
    if (!m_dir.isValid())
        throw OperationError(
            error_code::serviceError,
            "Quillmere couldn’t make a private folder for git: " + m_dir.errorString().toStdString() + ".", false);
    m_common = readSettingsFile(m_place.commonDir / "config").value_or("");
    writeConfig();
    const fs::path own = privateFolder();
    for (const char *name : kShared) {
        std::error_code ec;
        fs::create_symlink(m_place.commonDir / name, own / name, ec);
        if (ec)
            throw OperationError(error_code::serviceError,
                                 "Quillmere couldn’t prepare git’s view of the repository: " + ec.message() + ".",
                                 false);
    }
    fs::create_directory(own / "info");
    for (const char *name : kInfoFiles)
        if (const auto bytes = readSettingsFile(m_place.commonDir / "info" / name))
            writeFile(own / "info" / name, *bytes);
}

fs::path RepositoryView::privateFolder() const
{
    return fs::path(m_dir.path().toStdString());
}

void RepositoryView::writeConfig() const
{
    // A blank line after each file: a last line ending in a backslash
    // carries on into the next line, which would otherwise be the next
    // file's first or the view's own, and the blank line ends it.
    std::string config = m_common;
    config += "\n\n";
    if (m_worktree)
        config += *m_worktree + "\n\n";
    config += kNoWorktreeFile;
    writeFile(privateFolder() / "config", config);
}

void RepositoryView::requireOwnLineLast(const std::vector<ScopedEntry> &entries) const
{
    const auto last =
        std::find_if(entries.rbegin(), entries.rend(), [](const ScopedEntry &e) { return e.scope == "local"; });
    if (last != entries.rend() && last->key == "extensions.worktreeconfig" && last->value == "false")
        return;
    refuseFile(m_worktree ? m_place.gitDir / "config.worktree" : m_place.commonDir / "config",
               "doesn’t end where its last setting does");
}

bool RepositoryView::mayInclude() const
{
    // Section names are letters, never escaped: an include section has
    // these letters in its header, in some case.
    constexpr std::string_view kWord = "include";
    const auto names = [&](std::string_view text) {
        const auto same = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; };
        return std::search(text.begin(), text.end(), kWord.begin(), kWord.end(), same) != text.end();
    };
    return names(m_common) || (m_worktree && names(*m_worktree));
}

fs::path RepositoryView::settingsFile() const
{
    return privateFolder() / "config";
}

std::map<std::string, std::string> RepositoryView::environment() const
{
    return {{"GIT_DIR", m_place.gitDir.string()},
            {"GIT_COMMON_DIR", privateFolder().string()},
            {"GIT_WORK_TREE", m_place.top.string()},
            // Not through the link: an alternate named relative to the
            // objects folder is found from the real one.
            {"GIT_OBJECT_DIRECTORY", (m_place.commonDir / "objects").string()}};
}

bool RepositoryView::worktreeConfigOn(const std::vector<ScopedEntry> &entries)
{
    // The view's own line is the last of them (requireOwnLineLast); the
    // repository's, if any, come before it.
    std::optional<std::optional<std::string>> last, before;
    for (const ScopedEntry &e : entries)
        if (e.scope == "local" && e.key == "extensions.worktreeconfig") {
            before = last;
            last = e.value;
        }
    return before && isTrue(*before);
}

void RepositoryView::addWorktreeSettings()
{
    m_worktree = readSettingsFile(m_place.gitDir / "config.worktree").value_or("");
    writeConfig();
}

void RepositoryView::copyNamedFiles()
{
    m_namedFiles.clear();
    for (const NamedFile &named : kNamedFiles) {
        std::optional<std::string> value;
        for (const ScopedEntry &e : m_settings)
            if (e.key == named.key && e.value)
                value = e.value;
        fs::path file;
        if (value && !value->empty())
            file = expanded(*value, m_place.top);
        else if (named.fallback && !value)
            file = xdgConfigHome() / named.fallback;
        else if (!value)
            continue;
        std::string cause;
        const auto bytes = file.empty() ? std::nullopt : readFile(file, true, cause);
        if (!cause.empty())
            refuseNamed(named.key, file, cause);
        m_namedFiles.emplace_back(named.key, privateFile(named.copy, bytes.value_or("")).string());
    }
}

fs::path RepositoryView::privateFile(std::string_view name, std::string_view bytes) const
{
    const fs::path file = privateFolder() / name;
    writeFile(file, bytes);
    return file;
}

void RepositoryView::anchorNewCheckout(const fs::path &worktree) const
{
    const fs::path dotGit = worktree / ".git";
    const auto text = readSettingsFile(dotGit);
    const auto named = text ? gitFileTarget(*text) : std::nullopt;
    if (!named)
        throw OperationError(error_code::gitFailed, "Git could not make the task’s own checkout: “" + shown(dotGit)
                                                        + "” doesn’t name its git folder.");
    const fs::path gitDir(*named);
    const fs::path real = m_place.commonDir / "worktrees" / gitDir.filename();
    if (gitDir == real)
        return;
    std::error_code ec;
    if (!fs::equivalent(gitDir, real, ec))
        throw OperationError(error_code::gitFailed, "Git could not make the task’s own checkout: “" + shown(dotGit)
                                                        + "” names a git folder outside the repository.");
    // Written beside it and moved into place: the checkout never names a
    // folder half written.
    const fs::path next = worktree / ".git.quillmere-new";
    writeFile(next, "gitdir: " + real.string() + "\n");
    fs::rename(next, dotGit, ec);
    if (ec)
        throw OperationError(error_code::gitFailed,
                             "Git could not make the task’s own checkout: " + ec.message() + ".");
}

} // namespace quillmere::workspace
