#include "ui/sheets/logic/NewTaskRules.h"

#include <QRegularExpression>
#include <QStringList>

namespace quillmere::sheets {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString taskTitle(const QString &idea)
{
    QStringList lines;
    QString line;
    auto flush = [&] {
        // With the line breaks gone, what QString calls space is exactly the
        // tab and the space separators.
        const QString piece = line.trimmed();
        if (!piece.isEmpty())
            lines.append(piece);
        line.clear();
    };
    for (const QChar c : idea) {
        if (isLineBreak(c))
            flush();
        else
            line.append(c);
    }
    flush();
    return lines.join(QLatin1Char(' '));
}

bool titleTooLong(const QString &title)
{
    return title.size() > kMaxTitleUnits;
}

bool canSaveNewTask(const std::string &board, const QString &title)
{
    return !board.empty() && !title.isEmpty() && !titleTooLong(title);
}

bool canDraftDetails(bool canSave, bool drafting, const QString &notes, const QString &definitionOfDone)
{
    return canSave && !drafting && (notes.isEmpty() || definitionOfDone.isEmpty());
}

pairwell::IssueType displayedIssueType(std::optional<pairwell::IssueType> picked, const QString &idea)
{
    if (picked)
        return *picked;
    return pairwell::inferredIssueType(idea.toStdString());
}

bool planRequested(const QString &text)
{
    // Unicode properties make \b and \s read words and breaks as ICU does.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?i)\b(?:(?:with|include|add|create|write|make|draft)\s+(?:(?:me|it)\s+)?(?:a\s+)?)"
                       R"((?:(?:markdown|project|task|detailed|step-by-step)\s+)?plan|plan\s+(?:for|with)\s+)"
                       R"((?:this|the)\s+task)\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

std::string planContext(const QString &title, const QString &notes, const QString &definitionOfDone)
{
    return (title + QLatin1Char('\n') + notes + QStringLiteral("\nDefinition of done: ") + definitionOfDone)
        .toStdString();
}

std::string_view createButtonTitle(WorkStatus status)
{
    return status == WorkStatus::sent ? "Create and send" : "Create task";
}

ops::NewTask newTask(const NewTaskFields &fields)
{
    return ops::NewTask{
        .boardId = fields.boardId,
        .title = fields.title.toStdString(),
        .notes = fields.notes.toStdString(),
        .definitionOfDone = fields.definitionOfDone.toStdString(),
        .status = fields.status,
        .priority = fields.priority,
        .issueType = fields.issueType,
        .planMarkdown = fields.planMarkdown,
    };
}

} // namespace quillmere::sheets
