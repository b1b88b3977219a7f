#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <string_view>

namespace quillmere::theme::DateText {

// The one way each kind of date is shown. Every pattern comes from the
// locale's own formats, so its order, words and separators hold ("Dec 14,
// 2026" in the US, "14 Dec 2026" in Britain, "2026年12月14日" in Japan).

// The abbreviated date without a time: "Dec 14, 2026".
QString shortDate(QDate day, const QLocale &locale = QLocale());
// The abbreviated date without its year: "Dec 14".
QString monthAndDay(QDate day, const QLocale &locale = QLocale());
// The abbreviated date and the time without seconds, in local time:
// "Dec 14, 2026 10:06 AM".
QString dateAndTime(const QDateTime &moment, const QLocale &locale = QLocale());

// The service's ISO 8601 time texts (with or without a fraction); none when
// the text reads as no instant.
std::optional<QDateTime> instant(std::string_view iso);
// A stored time text as `dateAndTime` shows it; the text as stored when it
// reads as no instant.
QString storedTime(std::string_view iso, const QLocale &locale = QLocale());

// The patterns behind the texts above.
QString shortDateFormat(const QLocale &locale);
QString monthAndDayFormat(const QLocale &locale);
QString shortTimeFormat(const QLocale &locale);

} // namespace quillmere::theme::DateText
