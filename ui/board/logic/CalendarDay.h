#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillmere::board::CalendarDay {

// Due dates are whole days carried as day keys, "%04d-%02d-%02d" of a local
// Gregorian day, compared as text. Keys are taken and read in the time zone
// in effect at the call, never UTC; nothing is cached across midnight.

QString key(const QDateTime &moment, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString key(QDate day);
QString today();
// Local midnight of the key's day; none for text that is not a day key.
std::optional<QDateTime> date(const QString &key, const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Today", a month and day ("Mar 7"), with the year when it is not this
// year's ("Mar 7, 2024"), or text that is no day key unchanged.
QString label(const QString &key);
QString label(const QString &key, const QString &todayKey);

} // namespace quillmere::board::CalendarDay
