#include "ui/dashboard/logic/DashboardTexts.h"

#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <memory>

namespace quillmere::dashboard {

namespace {

icu::Locale dashboardIcuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toStdString().c_str());
}

QString fromIcuText(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QString headerDate(QDate day, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = dashboardIcuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    QString text;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEEMMMMd"), status);
        icu::SimpleDateFormat format(pattern, where, status);
        if (U_SUCCESS(status)) {
            // Noon, so that no zone's offset moves the day.
            format.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
            const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
            icu::UnicodeString out;
            format.format(UDate(noon.toMSecsSinceEpoch()), out);
            text = fromIcuText(out);
        }
    }
    if (text.isEmpty())
        text = locale.toString(day, QStringLiteral("dddd, MMMM d"));
    return locale.toUpper(text);
}

QString wakesText(const QDateTime &now, const QDateTime &wake, const QLocale &locale)
{
    const double seconds = double(now.secsTo(wake));
    const double magnitude = std::fabs(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = seconds;
    if (magnitude >= 86400.0 * 7) {
        unit = UDAT_REL_UNIT_WEEK;
        amount = seconds / (86400.0 * 7);
    } else if (magnitude >= 86400.0) {
        unit = UDAT_REL_UNIT_DAY;
        amount = seconds / 86400.0;
    } else if (magnitude >= 3600.0) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = seconds / 3600.0;
    } else if (magnitude >= 60.0) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = seconds / 60.0;
    }
    amount = std::trunc(amount);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(dashboardIcuLocale(locale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    QString relative;
    if (U_SUCCESS(status)) {
        icu::UnicodeString out;
        formatter.format(amount, unit, out, status);
        if (U_SUCCESS(status))
            relative = fromIcuText(out);
    }
    if (relative.isEmpty())
        relative = locale.toString(wake, QLocale::ShortFormat);
    return QStringLiteral("Wakes ") + relative;
}

} // namespace quillmere::dashboard
