#pragma once

// The dashboard's dates in the user's locale, through ICU where Qt has no
// equal: the header's day and the wake time of a snoozed request.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quillmere::dashboard {

// The wide weekday, month and day ("TUESDAY, DECEMBER 15"), upper-cased for
// the locale.
QString headerDate(QDate day, const QLocale &locale = QLocale());
// "Wakes in 2 hours", "Wakes tomorrow": the wake time relative to `now`,
// named where the language has a word for it, in whole units.
QString wakesText(const QDateTime &now, const QDateTime &wake, const QLocale &locale = QLocale());

} // namespace quillmere::dashboard
