#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

namespace quillmere::dashboard {

// Says when the local day changes: a single-shot timer to the next local
// midnight, armed again after each firing and after the system resumes
// from suspend (when the monotonic timers have stood still). A firing that
// comes early finds the same day and only arms again.
class MidnightClock : public QObject
{
    Q_OBJECT

public:
    using Now = std::function<QDateTime()>;

    explicit MidnightClock(QObject *parent = nullptr);

    // The clock read (tests); the system clock by default.
    void setNow(Now now);
    QDate today() const;
    int remaining() const;

    // From `now` to the start of the next local day; a day that starts
    // later or earlier than 00:00 (a daylight-saving change) counts from
    // its real start.
    static qint64 msecsToNextDay(const QDateTime &now);

public slots:
    // logind's PrepareForSleep: false once the system is awake again.
    void sleepChanged(bool sleeping);

signals:
    void dayChanged(QDate today);

private:
    QDateTime now() const;
    void arm();
    void check();

    Now m_now;
    QTimer *m_timer;
    QDate m_day;
};

} // namespace quillmere::dashboard
