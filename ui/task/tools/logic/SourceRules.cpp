#include "ui/task/tools/logic/SourceRules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillmere::task::tools {

namespace {

qsizetype graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Pieces between line feeds, empty ones kept; a CR LF pair is one character
// and splits nothing.
qsizetype lineCount(const QString &text)
{
    qsizetype lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            ++lines;
    return lines;
}

} // namespace

int sourceHeight(const std::optional<TaskSource> &source)
{
    if (!source)
        return kSourceLoadingHeight;
    const QString text = QString::fromStdString(source->text);
    const qsizetype rows = std::min<qsizetype>(13, lineCount(text) + graphemes(text) / 66);
    return 121 + 18 * int(rows) + (source->createdAt ? 18 : 0);
}

QString sourceFallbackTitle(const QString &kind)
{
    return kind == QLatin1String("message") ? QStringLiteral("Source reply") : QStringLiteral("Task source");
}

QString sourceBody(const TaskSource &source)
{
    return QString::fromStdString(source.text.empty() ? source.title : source.text);
}

} // namespace quillmere::task::tools
