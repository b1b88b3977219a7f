#pragma once

#include <filesystem>
#include <optional>

namespace quillmere::workspace {

// One workspace service per profile. A second one would rewrite the stored
// port and the agents' connection file while the first still serves, and
// leave the file pointing at nothing when it exits. The app's own profile
// lock cannot do this: the app holds it while its service runs.
class ServiceLock
{
public:
    // Takes `<profile>/.service.lock` (making the profile folder, 0700, when
    // it is missing); none while another process holds it. The lock lasts
    // until this object is destroyed or the process ends, and is not
    // inherited by child processes. Throws std::system_error when the file
    // cannot be opened.
    static std::optional<ServiceLock> take(const std::filesystem::path &profile);

    ServiceLock(ServiceLock &&other) noexcept;
    ServiceLock &operator=(ServiceLock &&) = delete;
    ServiceLock(const ServiceLock &) = delete;
    ServiceLock &operator=(const ServiceLock &) = delete;
    ~ServiceLock();

    static std::filesystem::path path(const std::filesystem::path &profile);

private:
    explicit ServiceLock(int fd) : m_fd(fd) {}

    int m_fd;
};

} // namespace quillmere::workspace
