#include "platform/dnssd/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <sys/time.h>

// The two opaque types of the interface, defined by whoever implements it.
struct AvahiWatch
{
    int fd;
    AvahiWatchCallback callback;
    void *userdata;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
};

struct AvahiTimeout
{
    AvahiTimeoutCallback callback;
    void *userdata;
    QTimer *timer = nullptr;
};

namespace quillmere::platform {

namespace {

void deliver(AvahiWatch *w, AvahiWatchEvent event)
{
    w->happened = event;
    // The callback may free the watch: nothing touches it afterwards.
    w->callback(w, w->fd, event, w->userdata);
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent events)
{
    if ((events & AVAHI_WATCH_IN) && !w->read) {
        w->read = new QSocketNotifier(w->fd, QSocketNotifier::Read);
        QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] { deliver(w, AVAHI_WATCH_IN); });
    }
    if ((events & AVAHI_WATCH_OUT) && !w->write) {
        w->write = new QSocketNotifier(w->fd, QSocketNotifier::Write);
        QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] { deliver(w, AVAHI_WATCH_OUT); });
    }
    if (w->read)
        w->read->setEnabled(events & AVAHI_WATCH_IN);
    if (w->write)
        w->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch{.fd = fd, .callback = callback, .userdata = userdata};
    watchUpdate(w, events);
    return w;
}

AvahiWatchEvent watchEvents(AvahiWatch *w)
{
    return w->happened;
}

void release(QObject *object)
{
    if (!object)
        return;
    object->disconnect();
    object->deleteLater();
}

void watchFree(AvahiWatch *w)
{
    if (w->read)
        w->read->setEnabled(false);
    if (w->write)
        w->write->setEnabled(false);
    release(w->read);
    release(w->write);
    delete w;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    // Avahi gives an absolute time of day.
    timeval now{};
    gettimeofday(&now, nullptr);
    const auto due = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
    const auto current = std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(due - current);
    t->timer->start(std::max(delay, std::chrono::milliseconds(0)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout{.callback = callback, .userdata = userdata};
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    release(t->timer);
    delete t;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
{
    m_poll.userdata = this;
    m_poll.watch_new = &watchNew;
    m_poll.watch_update = &watchUpdate;
    m_poll.watch_get_events = &watchEvents;
    m_poll.watch_free = &watchFree;
    m_poll.timeout_new = &timeoutNew;
    m_poll.timeout_update = &timeoutUpdate;
    m_poll.timeout_free = &timeoutFree;
}

} // namespace quillmere::platform
