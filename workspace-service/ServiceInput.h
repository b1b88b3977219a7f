#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <string>

namespace quillmere::workspace {

// The service's standard input read from the event loop, so that agent runs
// go on between requests. Each complete line goes to `line` as it arrives;
// `tooLong` is told of a line dropped for its length; `ended` runs once the
// input is closed.
class ServiceInput : public QObject
{
public:
    // Lines longer than this are dropped rather than held: the app never
    // sends one, and holding it could exhaust memory.
    static constexpr std::size_t kMaxLine = 64 * 1024 * 1024;

    ServiceInput(int fd, std::function<void(std::string line)> line, std::function<void()> tooLong,
                 std::function<void()> ended, QObject *parent = nullptr);

private:
    void readable();

    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void(std::string)> m_line;
    std::function<void()> m_tooLong;
    std::function<void()> m_ended;
    std::string m_buffer;
    std::size_t m_scanned = 0;
    bool m_dropping = false;
};

} // namespace quillmere::workspace
