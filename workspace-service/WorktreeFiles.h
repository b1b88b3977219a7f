#pragma once

// Opening what a worktree holds without leaving it. A worktree is outside
// input: an agent can swap a folder for a link to anywhere between git's
// listing and the service's read, so no component of a path inside it is
// ever followed when it is a link, and nothing outside it is ever reached.

#include <filesystem>
#include <string_view>
#include <utility>

namespace quillmere::workspace {

// A file descriptor, closed with its owner.
class OwnedFd
{
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    OwnedFd(OwnedFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFd &operator=(OwnedFd &&other) noexcept;
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// How a path inside the folder is walked. `beneath` asks the kernel
// (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS); where the kernel
// or a sandbox refuses that call (ENOSYS, EPERM), `automatic` walks the
// components itself, each opened relative to the one before with
// O_NOFOLLOW. The two roads are open to tests by name.
enum class OpenRoad { automatic, beneath, componentWalk };

// Opens `relative` (a path inside the folder `root` is open on: no leading
// "/", no ".." component) with `flags` (O_CLOEXEC and O_NOFOLLOW are always
// added). Empty with errno set when it does not open; ELOOP or ENOTDIR when
// a component is a link, EXDEV or EINVAL for a path that would leave.
OwnedFd openBeneath(int root, std::string_view relative, int flags, OpenRoad road = OpenRoad::automatic);

// The folder a worktree's paths are opened under.
OwnedFd openFolder(const std::filesystem::path &folder);

} // namespace quillmere::workspace
