#include "ui/task/inspector/logic/InspectorRules.h"

#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/records/Agent.h"
#include "ui/theme/core/DateText.h"

#include <QDateTime>

#include <unicode/numberformatter.h>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::task::inspector {

namespace {

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString grouped(std::int64_t n, const QLocale &locale)
{
    return locale.toString(qlonglong(n));
}

} // namespace

std::vector<PlanLine> planLines(const std::string &markdown)
{
    std::vector<PlanLine> lines;
    const QString text = QString::fromStdString(markdown);
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (lines.size() == kShownPlanLines)
            break;
        if (line.startsWith(QLatin1String("- [x] ")) || line.startsWith(QLatin1String("- [X] ")))
            lines.push_back({PlanLine::Kind::done, line.mid(6)});
        else if (line.startsWith(QLatin1String("- [ ] ")))
            lines.push_back({PlanLine::Kind::open, line.mid(6)});
        else if (line.startsWith(QLatin1String("- ")))
            lines.push_back({PlanLine::Kind::bullet, line.mid(2)});
        else if (!line.startsWith(QLatin1Char('#')))
            lines.push_back({PlanLine::Kind::text, line});
        else {
            qsizetype from = 0;
            while (from < line.size() && (line.at(from) == QLatin1Char('#') || line.at(from) == QLatin1Char(' ')))
                ++from;
            lines.push_back({PlanLine::Kind::heading, line.mid(from)});
        }
    }
    return lines;
}

QString planButtonTitle(const std::optional<std::string> &plan)
{
    return plan && !plan->empty() ? QStringLiteral("Open plan") : QStringLiteral("Create plan");
}

QString effortText(const std::string &effort)
{
    if (effort == "xhigh")
        return QStringLiteral("Extra high");
    QString text = QString::fromStdString(effort);
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QString costText(double usd, const QLocale &locale)
{
    const bool belowCent = usd > 0 && usd < 0.01;
    const double amount = belowCent ? 0.01 : usd;
    UErrorCode status = U_ZERO_ERROR;
    // Qt takes a currency symbol, not a code: ICU knows how each locale
    // writes US dollars. The locale goes over as its language tag: a launch
    // without LANG has Qt's "C" locale, which ICU reads as its root locale
    // ("$ 0.02") where Qt means English ("$0.02").
    const icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale)
                                        .unit(icu::CurrencyUnit(u"USD", status))
                                        .formatDouble(amount, status)
                                        .toString(status);
    const QString formatted = U_SUCCESS(status) ? fromIcu(text) : QStringLiteral("$") + QString::number(amount, 'f', 2);
    return belowCent ? QStringLiteral("< ") + formatted : formatted;
}

std::optional<QString> usageCaption(const AgentRun &run)
{
    if (!run.usage)
        return std::nullopt;
    switch (run.usage->scope) {
    case AgentRun::Usage::Scope::request:
        return QStringLiteral("Latest model request");
    case AgentRun::Usage::Scope::turn:
        return QStringLiteral("Turn usage");
    case AgentRun::Usage::Scope::reported:
        return QStringLiteral("Reported usage");
    }
    return std::nullopt;
}

std::vector<DetailRow> runRows(const AgentRun &run, const QLocale &locale)
{
    const QString agent = QString::fromUtf8(displayTitle(run.agent).data(), qsizetype(displayTitle(run.agent).size()));
    std::vector<DetailRow> rows{{QStringLiteral("Agent"), agent, {}}};
    if (run.effort)
        rows.push_back({QStringLiteral("Reasoning effort"), effortText(*run.effort), {}});
    if (run.pickedUpAt)
        if (const auto started = pairwell::TaskCreationOrder::date(*run.pickedUpAt)) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(started->time_since_epoch());
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime();
            rows.push_back({QStringLiteral("Started"), locale.toString(local.time(), DateText::shortTimeFormat(locale)), {}});
        }
    if (const auto &usage = run.usage) {
        const std::pair<const char *, const std::optional<std::int64_t> *> counts[] = {
            {"Input tokens", &usage->inputTokens},
            {"Output tokens", &usage->outputTokens},
            {"Context tokens used", &usage->contextUsed},
            {"Context token limit", &usage->contextLimit},
        };
        for (const auto &[label, value] : counts)
            if (*value)
                rows.push_back({QString::fromLatin1(label), grouped(**value, locale), {}});
        if (usage->costEstimateUSD)
            rows.push_back({QStringLiteral("Cost estimate"), costText(*usage->costEstimateUSD, locale),
                            QStringLiteral("Estimate reported by ") + agent + QStringLiteral(".")});
    } else if (run.pickedUpAt && !run.isActive()) {
        rows.push_back({QStringLiteral("Usage"), QStringLiteral("Unavailable"), {}});
    }
    return rows;
}

bool offersWorkspaceActions(const AgentRun &run)
{
    return run.taskWorkspace && !run.isActive();
}

} // namespace quillmere::task::inspector
