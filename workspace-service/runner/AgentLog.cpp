#include "workspace-service/runner/AgentLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string readTail(const std::filesystem::path &path, std::uintmax_t size, std::uintmax_t keep)
{
    std::string tail;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return tail;
    const std::uintmax_t start = size > keep ? size - keep : 0;
    tail.resize(std::size_t(size - start));
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), off_t(start));
    ::close(fd);
    tail.resize(n > 0 ? std::size_t(n) : 0);
    // Start on a line of its own rather than in the middle of one.
    if (const auto newline = tail.find('\n'); start > 0 && newline != std::string::npos)
        tail.erase(0, newline + 1);
    return tail;
}

} // namespace

AgentLog::AgentLog(std::filesystem::path path, std::uintmax_t cap) : m_path(std::move(path)), m_cap(cap)
{
    open();
}

AgentLog::~AgentLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void AgentLog::open()
{
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    ::fchmod(m_fd, 0600);
    struct stat st
    {
    };
    m_size = ::fstat(m_fd, &st) == 0 ? std::uintmax_t(st.st_size) : 0;
}

void AgentLog::append(std::string_view bytes)
{
    if (m_fd < 0 || bytes.empty())
        return;
    if (bytes.size() > m_cap)
        bytes = bytes.substr(bytes.size() - m_cap / 2);
    if (m_size + bytes.size() > m_cap) {
        keepNewest(bytes);
        return;
    }
    if (writeAll(m_fd, bytes))
        m_size += bytes.size();
}

// Rewrites the file as its newest part (half the cap, or less when
// `incoming` needs more room) plus `incoming`, through a temporary file and a
// rename, so a crash leaves either the old log or the new one.
void AgentLog::keepNewest(std::string_view incoming)
{
    std::string kept = readTail(m_path, m_size, std::min(m_cap / 2, m_cap - incoming.size()));
    kept.append(incoming);
    const std::filesystem::path temp = m_path.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool ok = writeAll(fd, kept);
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), m_path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    ::close(m_fd);
    open();
}

} // namespace quillmere::workspace
