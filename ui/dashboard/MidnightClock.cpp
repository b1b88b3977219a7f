#include "ui/dashboard/MidnightClock.h"

#include <QDBusConnection>
#include <QTimer>

#include <algorithm>

namespace quillmere::dashboard {

MidnightClock::MidnightClock(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &MidnightClock::check);
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(sleepChanged(bool)));
    m_day = today();
    arm();
}

void MidnightClock::setNow(Now now)
{
    m_now = std::move(now);
    m_day = today();
    arm();
}

QDateTime MidnightClock::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

QDate MidnightClock::today() const
{
    return now().toLocalTime().date();
}

int MidnightClock::remaining() const
{
    return m_timer->remainingTime();
}

qint64 MidnightClock::msecsToNextDay(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime next = local.date().addDays(1).startOfDay();
    return std::max<qint64>(1, local.msecsTo(next));
}

void MidnightClock::arm()
{
    // A timer holds an int of milliseconds: a day and its daylight-saving
    // hour fit with room to spare.
    m_timer->start(int(std::min<qint64>(msecsToNextDay(now()), 26LL * 3600 * 1000)));
}

void MidnightClock::check()
{
    arm();
    const QDate day = today();
    if (day == m_day)
        return;
    m_day = day;
    emit dayChanged(day);
}

void MidnightClock::sleepChanged(bool sleeping)
{
    if (!sleeping)
        check();
}

} // namespace quillmere::dashboard

#include "moc_MidnightClock.cpp"
