#pragma once

#include <avahi-common/watch.h>

namespace quillmere::platform {

// Avahi's main-loop interface on the Qt event loop: watches are
// QSocketNotifiers, timeouts QTimers, so the Avahi client runs on the main
// thread beside everything else. Objects Avahi frees from inside their own
// callbacks are let go from the event loop.
class AvahiQtPoll
{
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *poll() const { return &m_poll; }

private:
    AvahiPoll m_poll{};
};

} // namespace quillmere::platform
