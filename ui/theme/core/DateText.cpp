#include "ui/theme/core/DateText.h"

#include "pairwell/ordering/TaskCreationOrder.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace quillmere::theme::DateText {

namespace {

// Where the pattern letters of a date format stand, skipping quoted text.
struct Field
{
    qsizetype start = 0;
    qsizetype end = 0; // one past the last letter
    QChar letter;
};

std::vector<Field> fieldsOf(const QString &format)
{
    std::vector<Field> fields;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted || (c != QLatin1Char('d') && c != QLatin1Char('M') && c != QLatin1Char('y'))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && format[end] == c)
            ++end;
        fields.push_back({.start = i, .end = end, .letter = c});
        i = end;
    }
    return fields;
}

} // namespace

QString shortDateFormat(const QLocale &locale)
{
    // The long date without its weekday, with the month's short name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression leadingWeekday(QStringLiteral("^d{3,4}[,،]?\\s*"));
    static const QRegularExpression trailingWeekday(QStringLiteral("[,،]?\\s*d{3,4}$"));
    static const QRegularExpression anyWeekday(QStringLiteral("d{3,4}"));
    format.remove(leadingWeekday);
    format.remove(trailingWeekday);
    format.remove(anyWeekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString monthAndDayFormat(const QLocale &locale)
{
    const QString format = shortDateFormat(locale);
    const std::vector<Field> fields = fieldsOf(format);
    const auto year =
        std::find_if(fields.begin(), fields.end(), [](const Field &f) { return f.letter == QLatin1Char('y'); });
    if (year == fields.end() || fields.size() < 2)
        return format;
    if (year == fields.end() - 1) {
        // "MMM d, yyyy", "d. MMM yyyy": keep through the field before the
        // year, and a period written right after it.
        qsizetype end = (year - 1)->end;
        if (end < format.size() && format[end] == QLatin1Char('.'))
            ++end;
        return format.left(end);
    }
    if (year == fields.begin()) // "yyyy年M月d日"
        return format.mid((year + 1)->start);
    return QString(format).remove(year->start, year->end - year->start).simplified();
}

QString shortTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?(\\.z+)?"));
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    format.remove(seconds);
    format.remove(zone);
    return format.trimmed();
}

QString shortDate(QDate day, const QLocale &locale)
{
    return locale.toString(day, shortDateFormat(locale));
}

QString monthAndDay(QDate day, const QLocale &locale)
{
    return locale.toString(day, monthAndDayFormat(locale));
}

QString dateAndTime(const QDateTime &moment, const QLocale &locale)
{
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), shortDateFormat(locale)) + QLatin1Char(' ')
           + locale.toString(local.time(), shortTimeFormat(locale));
}

std::optional<QDateTime> instant(std::string_view iso)
{
    const auto date = pairwell::TaskCreationOrder::date(iso);
    if (!date)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(date->time_since_epoch().count(), Qt::UTC);
}

QString storedTime(std::string_view iso, const QLocale &locale)
{
    const auto moment = instant(iso);
    return moment ? dateAndTime(*moment, locale) : QString::fromUtf8(iso.data(), qsizetype(iso.size()));
}

} // namespace quillmere::theme::DateText
