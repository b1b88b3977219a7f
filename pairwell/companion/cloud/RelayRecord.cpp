#include "pairwell/companion/cloud/RelayRecord.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pairwell {

namespace {

[[noreturn]] void failFile(const char *what, const std::filesystem::path &path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

int openPrivateFile(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        failFile("cannot open file", path, errno);
    // A file that was there before keeps its mode through open: set it whole.
    if (::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        failFile("cannot restrict file", path, error);
    }
    return fd;
}

void writePrivateFile(const std::filesystem::path &path, std::string_view bytes)
{
    const int fd = openPrivateFile(path);
    int error = 0;
    for (std::size_t written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        failFile("cannot write file", path, error);
    }
}

RelayFile::~RelayFile()
{
    if (m_remove) {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
}

RelayAsset RelayAsset::borrowing(const std::filesystem::path &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return {.file = std::make_shared<const RelayFile>(path, false),
            .size = error ? 0 : static_cast<std::int64_t>(size)};
}

RelayRecord RelayRecord::make(std::string type, std::string name)
{
    return {.type = std::move(type),
            .name = std::move(name),
            .changeTag = std::nullopt,
            .fields = {},
            .changedKeys = {},
            .backing = nullptr,
            .olderKey = false};
}

const RelayValue *RelayRecord::find(std::string_view key) const
{
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
}

void RelayRecord::set(std::string key, RelayValue value)
{
    changedKeys.insert(key);
    fields.insert_or_assign(std::move(key), std::move(value));
}

void RelayRecord::remove(std::string key)
{
    if (const auto it = fields.find(key); it != fields.end())
        fields.erase(it);
    changedKeys.insert(std::move(key));
}

} // namespace pairwell
