#include "ui/board/logic/CalendarDay.h"

#include "ui/theme/core/DateText.h"

namespace DateText = quillmere::theme::DateText;

namespace quillmere::board::CalendarDay {

namespace {

std::optional<QDate> parse(const QString &key)
{
    // A fixed pattern with Western digits, whatever the user's region.
    const QDate day = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

} // namespace

QString key(QDate day)
{
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString key(const QDateTime &moment, const QTimeZone &zone)
{
    return key(moment.toTimeZone(zone).date());
}

QString today()
{
    return key(QDateTime::currentDateTime());
}

std::optional<QDateTime> date(const QString &key, const QTimeZone &zone)
{
    const std::optional<QDate> day = parse(key);
    if (!day)
        return std::nullopt;
    return day->startOfDay(zone);
}

QString label(const QString &key)
{
    return label(key, today());
}

QString label(const QString &key, const QString &todayKey)
{
    if (key == todayKey)
        return QStringLiteral("Today");
    const std::optional<QDate> day = parse(key);
    if (!day)
        return key;
    if (key.left(4) == todayKey.left(4))
        return DateText::monthAndDay(*day);
    return DateText::shortDate(*day);
}

} // namespace quillmere::board::CalendarDay
