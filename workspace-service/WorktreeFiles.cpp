#include "workspace-service/WorktreeFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace quillmere::workspace {

OwnedFd &OwnedFd::operator=(OwnedFd &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

OwnedFd::~OwnedFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// Once the kernel or a sandbox has refused openat2, the walk is taken without
// asking again.
std::atomic<bool> g_openat2Refused{false};

bool leaves(std::string_view relative)
{
    if (relative.empty() || relative.front() == '/')
        return true;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (relative.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

OwnedFd viaOpenat2(int root, const std::string &relative, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = -1;
    do
        fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return OwnedFd(static_cast<int>(fd));
}

// Each folder on the way is opened from the one before without following a
// link: a folder swapped for a link meanwhile fails the walk (ENOTDIR or
// ELOOP) instead of leading out.
OwnedFd viaWalk(int root, std::string_view relative, int flags)
{
    OwnedFd folder;
    int at = root;
    for (;;) {
        const std::size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        if (slash == std::string_view::npos) {
            int fd = -1;
            do
                fd = ::openat(at, name.c_str(), flags);
            while (fd < 0 && errno == EINTR);
            return OwnedFd(fd);
        }
        relative.remove_prefix(slash + 1);
        if (name.empty() || name == ".")
            continue;
        OwnedFd next(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return {};
        folder = std::move(next);
        at = folder.get();
    }
}

} // namespace

OwnedFd openBeneath(int root, std::string_view relative, int flags, OpenRoad road)
{
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (leaves(relative)) {
        errno = EINVAL;
        return {};
    }
    const bool ask = road == OpenRoad::beneath || (road == OpenRoad::automatic && !g_openat2Refused.load());
    if (ask) {
        OwnedFd fd = viaOpenat2(root, std::string(relative), flags);
        if (fd || road == OpenRoad::beneath || (errno != ENOSYS && errno != EPERM))
            return fd;
        g_openat2Refused.store(true);
    }
    return viaWalk(root, relative, flags);
}

OwnedFd openFolder(const std::filesystem::path &folder)
{
    return OwnedFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace quillmere::workspace
