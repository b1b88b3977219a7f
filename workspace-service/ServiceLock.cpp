#include "workspace-service/ServiceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quillmere::workspace {

std::filesystem::path ServiceLock::path(const std::filesystem::path &profile)
{
    return profile / ".service.lock";
}

std::optional<ServiceLock> ServiceLock::take(const std::filesystem::path &profile)
{
    std::error_code ec;
    if (!std::filesystem::exists(profile, ec)) {
        std::filesystem::create_directories(profile.parent_path());
        if (::mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), profile.string());
    }
    const auto file = path(profile);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), file.string());
    ServiceLock lock(fd);
    // flock belongs to the open file, so it ends with the process however it ends.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), file.string());
    }
    return lock;
}

ServiceLock::ServiceLock(ServiceLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ServiceLock::~ServiceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace quillmere::workspace
