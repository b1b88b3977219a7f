#include "workspace-service/runner/RunFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quillmere::workspace {

namespace {

bool plainRunId(std::string_view id)
{
    return !id.empty() && id.size() <= 64 && id.find_first_not_of("0123456789ABCDEFabcdef-") == std::string_view::npos;
}

} // namespace

std::filesystem::path runFolder(const std::filesystem::path &profile, std::string_view runId)
{
    return profile / "runs" / std::string(runId);
}

std::filesystem::path ensureRunFolder(const std::filesystem::path &profile, std::string_view runId)
{
    const auto runs = profile / "runs";
    std::filesystem::create_directories(runs);
    ::chmod(runs.c_str(), 0700);
    const auto folder = runFolder(profile, runId);
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

void writePrivateFile(const std::filesystem::path &path, std::string_view contents)
{
    const std::string temp = path.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? std::size_t(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    }
}

void removeRunPrivateFiles(const std::filesystem::path &profile, const std::set<std::string> &runIds)
{
    std::error_code ec;
    for (const auto &id : runIds) {
        if (!plainRunId(id))
            continue;
        for (const auto &entry : std::filesystem::directory_iterator(runFolder(profile, id), ec))
            if (entry.path().filename() != "agent.log")
                std::filesystem::remove_all(entry.path(), ec);
    }
}

void removeRunFolders(const std::filesystem::path &profile, const std::set<std::string> &runIds)
{
    std::error_code ec;
    for (const auto &id : runIds)
        if (plainRunId(id))
            std::filesystem::remove_all(runFolder(profile, id), ec);
}

void removeRunFoldersExcept(const std::filesystem::path &profile, const std::set<std::string> &keep)
{
    std::error_code ec;
    std::set<std::string> gone;
    for (const auto &entry : std::filesystem::directory_iterator(profile / "runs", ec)) {
        const std::string name = entry.path().filename().string();
        if (!keep.count(name))
            gone.insert(name);
    }
    removeRunFolders(profile, gone);
}

void removeJobFolders(const std::filesystem::path &runsFolder)
{
    // "chat-" also takes the "chat-settings-" folders of earlier versions;
    // "git-" are the private folders of git's requests (RepositoryView).
    static constexpr std::string_view kJobPrefixes[] = {"text-", "chat-", "council-", "draft-", "git-"};
    std::error_code ec;
    std::vector<std::filesystem::path> gone;
    for (std::filesystem::directory_iterator it(runsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const auto prefix : kJobPrefixes)
            if (name.starts_with(prefix))
                gone.push_back(it->path());
    }
    for (const auto &path : gone)
        std::filesystem::remove_all(path, ec);
}

} // namespace quillmere::workspace
