#include "ui/board/logic/CardText.h"

#include "ui/theme/core/DateText.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::board::CardText {

namespace {

constexpr std::string_view kImportHeader = "Imported from Dawnfold\n";
constexpr std::string_view kImportSourceMarker = "Original Dawnfold action (complete source record):";

std::string importedBody(std::string_view notes)
{
    std::vector<std::string_view> paragraphs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = notes.find("\n\n", start);
        if (cut == std::string_view::npos) {
            paragraphs.push_back(notes.substr(start));
            break;
        }
        paragraphs.push_back(notes.substr(start, cut - start));
        start = cut + 2;
    }
    std::string body;
    for (std::size_t i = 1; i < paragraphs.size(); ++i) {
        if (i > 1)
            body += ' ';
        body += paragraphs[i];
    }
    if (const std::size_t marker = body.find(kImportSourceMarker); marker != std::string::npos)
        body.resize(marker);
    return body;
}

QString firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(graphemes.position());
    }
    return text;
}

QString mediumDate(const std::string &createdAt)
{
    const auto moment = DateText::instant(createdAt);
    if (!moment)
        return {};
    return DateText::shortDate(moment->toLocalTime().date());
}

} // namespace

QString notesPreview(std::string_view notes)
{
    std::string imported;
    if (notes.starts_with(kImportHeader)) {
        imported = importedBody(notes);
        notes = imported;
    }
    const QString text = QString::fromUtf8(notes.data(), static_cast<qsizetype>(notes.size()));
    const QString joined =
        text.split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                   Qt::SkipEmptyParts)
            .join(QLatin1Char(' '));
    return firstCharacters(joined, kNotesPreviewLength);
}

const AgentRun *assignedRun(const Workspace *workspace, const std::string &taskId)
{
    if (!workspace)
        return nullptr;
    const auto assigned = workspace->agentAssignments.find(taskId);
    if (assigned == workspace->agentAssignments.end())
        return nullptr;
    for (const AgentRun &run : workspace->agentRuns) {
        if (run.id == assigned->second)
            return &run;
    }
    return nullptr;
}

std::optional<Agent> worker(const Workspace *workspace, const std::string &taskId)
{
    if (const AgentRun *run = assignedRun(workspace, taskId))
        return run->agent;
    if (workspace)
        for (const AgentRun &run : workspace->agentRuns)
            if (run.taskId == taskId)
                return run.agent;
    return std::nullopt;
}

bool dueIsPressing(const QString &todayKey, const std::optional<std::string> &dueDate)
{
    if (!dueDate)
        return false;
    // Code-point order of the two texts, as keys are meant to be compared.
    return !(todayKey.toStdString() < *dueDate);
}

std::optional<QString> createdText(const std::string &createdAt)
{
    const QString day = mediumDate(createdAt);
    if (day.isEmpty())
        return std::nullopt;
    return QStringLiteral("Created ") + day;
}

QString accessibleName(const WorkItem &item)
{
    const QString title = QString::fromStdString(item.title);
    if (!item.taskKey)
        return title;
    return QString::fromStdString(*item.taskKey) + QStringLiteral(", ") + title;
}

QString accessibleHint(const WorkItem &item, const AgentRun *run)
{
    QStringList parts{QString::fromUtf8(json::textOf(item.status).data()),
                      QString::fromUtf8(label(item.priority).data())};
    if (run)
        parts << (run->needsUser() ? QStringLiteral("Needs you") : QString::fromStdString(run->statusLabel()));
    if (const auto created = createdText(item.createdAt))
        parts << *created;
    return parts.join(QStringLiteral(", "));
}

bool agentConnectionReady(const Workspace *workspace)
{
    return workspace && workspace->agentConnectionReady.value_or(false);
}

std::vector<WorkStatus> moveTargets(WorkStatus current, const Workspace *workspace)
{
    std::vector<WorkStatus> targets;
    for (WorkStatus status : kAllWorkStatuses) {
        if (status == current || (status == WorkStatus::sent && !agentConnectionReady(workspace)))
            continue;
        targets.push_back(status);
    }
    return targets;
}

} // namespace quillmere::board::CardText

namespace quillmere::board {

BexilState bexilState(const AgentRun &run)
{
    if (run.stopRequestedAt)
        return BexilState::inactive;
    if (run.approval || run.stateIs(RunState::needsInput) || run.stateIs(RunState::waitingInput))
        return BexilState::needsInput;
    if (run.stateIs(RunState::working))
        return run.awaitingProvider.value_or(false) ? BexilState::inactive : BexilState::working;
    return BexilState::inactive;
}

RunStatusLine runStatusLine(const AgentRun &run)
{
    const QString label = QString::fromStdString(run.statusLabel());
    const bool working = run.stateIs(RunState::working) && !run.awaitingProvider.value_or(false) && !run.stopRequestedAt
                         && !run.approval;
    if (working)
        return {.text = label, .emphasised = false, .thinking = true};
    if (run.needsUser())
        return {.text = QStringLiteral("Needs you"), .emphasised = true, .thinking = false};
    return {.text = label, .emphasised = false, .thinking = false};
}

} // namespace quillmere::board
