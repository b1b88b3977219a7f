#include "pairwell/companion/nearby/CompanionNearbyClock.h"

#include "pairwell/companion/nearby/CompanionNearbyPin.h"

#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pairwell {

namespace {

// Without a time limit nothing may start: an exchange must end.
[[noreturn]] void unavailable()
{
    throw CompanionNearbyError(CompanionNearbyError::Code::unavailable);
}

// One delayed call on a timerfd; a child of the caller's context, so it goes
// with it, and deletes itself once it has fired.
class BoottimeCall final : public QObject
{
public:
    BoottimeCall(int fd, QObject *context, std::function<void()> callback)
        : QObject(context), m_fd(fd), m_notifier(fd, QSocketNotifier::Read, this), m_callback(std::move(callback))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
                return; // spurious wake-up: the timer has not fired yet
            m_notifier.setEnabled(false);
            auto callback = std::move(m_callback);
            deleteLater();
            callback();
        });
    }
    ~BoottimeCall() override { ::close(m_fd); }

private:
    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void()> m_callback;
};

class SystemClock final : public CompanionNearbyClock
{
public:
    CompanionDate now() const override { return CompanionDate::now(); }

    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            unavailable();
        // A zero it_value disarms a timerfd: the shortest delay is 1 ns.
        const auto ns = std::max<std::int64_t>(std::chrono::nanoseconds(delay).count(), 1);
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
            ::close(fd);
            unavailable();
        }
        new BoottimeCall(fd, context, std::move(callback));
    }
};

} // namespace

std::shared_ptr<CompanionNearbyClock> CompanionNearbyClock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace pairwell
