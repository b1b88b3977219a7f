#include "workspace-service/ServiceInput.h"

#include "workspace-service/ServiceLog.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::workspace {

ServiceInput::ServiceInput(int fd, std::function<void(std::string line)> line, std::function<void()> tooLong,
                           std::function<void()> ended, QObject *parent)
    : QObject(parent), m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_line(std::move(line)),
      m_tooLong(std::move(tooLong)), m_ended(std::move(ended))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    connect(&m_notifier, &QSocketNotifier::activated, this, &ServiceInput::readable);
}

void ServiceInput::readable()
{
    char chunk[64 * 1024];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        m_notifier.setEnabled(false);
        if (!m_buffer.empty() && !m_dropping)
            m_line(std::move(m_buffer));
        m_buffer.clear();
        m_ended();
        return;
    }
    m_buffer.append(chunk, std::size_t(n));
    std::size_t start = 0;
    for (std::size_t at = m_buffer.find('\n', m_scanned); at != std::string::npos; at = m_buffer.find('\n', start)) {
        if (!m_dropping && at > start)
            m_line(m_buffer.substr(start, at - start));
        m_dropping = false;
        start = at + 1;
    }
    m_buffer.erase(0, start);
    m_scanned = m_buffer.size();
    if (m_buffer.size() > kMaxLine) {
        if (!m_dropping) {
            qCWarning(lcServiceRequests, "dropped a request line longer than 64 MiB");
            m_tooLong();
        }
        m_dropping = true;
        m_buffer.clear();
        m_scanned = 0;
    }
}

} // namespace quillmere::workspace
