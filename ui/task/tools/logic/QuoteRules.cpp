#include "ui/task/tools/logic/QuoteRules.h"

#include "pairwell/theme/QuillmereTaskLink.h"

#include <QStringList>

namespace quillmere::task::tools {

namespace {

// Every character that ends a line: LF, VT, FF, CR, NEL, LS and PS.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString quotableText(const QString &selection, const QString &reply)
{
    if (!selection.isEmpty())
        return selection;
    return reply.size() > kMaxQuoteUnits ? QString() : reply;
}

bool validQuote(const QString &text)
{
    return text.size() <= kMaxQuoteUnits && !text.trimmed().isEmpty() && !text.contains(QChar(u'\0'));
}

QString plainSelection(QString selected)
{
    selected.replace(QChar(0x2029), QLatin1Char('\n'));
    selected.replace(QChar(0x2028), QLatin1Char('\n'));
    return selected;
}

std::optional<QString> replyLink(const std::string &taskId, const std::string &messageId, bool preview)
{
    const auto url = pairwell::QuillmereTaskLink::url(taskId, messageId, preview);
    if (!url)
        return std::nullopt;
    return QString::fromStdString(*url);
}

QString quoteText(const QString &author, const QString &taskLabel, const QString &link, const QString &original,
                  const QString &excerpt)
{
    QStringList lines;
    QString line;
    for (const QChar c : excerpt) {
        if (isNewline(c)) {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    lines.push_back(line);
    for (QString &l : lines)
        l.prepend(QStringLiteral("> "));
    const QString suffix = excerpt == original ? QString() : QStringLiteral(" (edited excerpt)");
    return QStringLiteral("[") + author + QStringLiteral(" · ") + taskLabel + QStringLiteral("](") + link
           + QStringLiteral(")") + suffix + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

} // namespace quillmere::task::tools
