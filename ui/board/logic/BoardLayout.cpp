#include "ui/board/logic/BoardLayout.h"

#include "pairwell/text/CountText.h"

#include <algorithm>

namespace quillmere::board::BoardLayout {

std::vector<WorkStatus> visibleStatuses(bool agentConnectionReady, bool sentColumnHasTasks)
{
    std::vector<WorkStatus> statuses;
    for (WorkStatus status : kAllWorkStatuses) {
        if (status != WorkStatus::sent || agentConnectionReady || sentColumnHasTasks)
            statuses.push_back(status);
    }
    return statuses;
}

QSizeF columnSize(QSizeF area, int columns, qreal minimumWidth)
{
    const int n = std::max(columns, 1);
    const qreal width = (area.width() - 2 * kSideInset - kColumnGap * (n - 1)) / n;
    return {std::max({width, minimumWidth, kMinimumColumnWidth}),
            std::max(area.height() - kBottomInset, kMinimumColumnHeight)};
}

QString taskCount(qint64 count)
{
    return QString::fromStdString(pairwell::countText(count, "task", "tasks"));
}

std::vector<std::optional<Priority>> priorityChoices()
{
    std::vector<std::optional<Priority>> choices{std::nullopt};
    choices.insert(choices.end(), kAllPriorities.begin(), kAllPriorities.end());
    return choices;
}

QString priorityChoiceLabel(const std::optional<Priority> &choice)
{
    return choice ? QString::fromUtf8(label(*choice).data()) : QStringLiteral("All priorities");
}

QString sortLabel(BoardSort sort)
{
    return QString::fromUtf8(displayTitle(sort).data());
}

} // namespace quillmere::board::BoardLayout

namespace quillmere::board::ColumnRules {

namespace {

QString title(WorkStatus status)
{
    return QString::fromUtf8(json::textOf(status).data());
}

} // namespace

QString symbol(WorkStatus status)
{
    switch (status) {
    case WorkStatus::todo:
        return QStringLiteral("circle");
    case WorkStatus::sent:
        return QStringLiteral("paperplane");
    case WorkStatus::working:
        return QStringLiteral("circle.dashed");
    case WorkStatus::done:
        return QStringLiteral("checkmark");
    }
    return {};
}

bool symbolIsAccent(WorkStatus status)
{
    return status == WorkStatus::working;
}

QString headingTitle(WorkStatus status, bool dropTarget)
{
    return dropTarget ? QStringLiteral("Drop in ") + title(status) : title(status);
}

QString addTaskLabel(WorkStatus status)
{
    return QStringLiteral("Add task in ") + title(status);
}

QString scrollSpaceName(WorkStatus status)
{
    return QStringLiteral("Task column ") + title(status);
}

bool addingOffered(WorkStatus status, const Workspace *workspace)
{
    return status != WorkStatus::sent || (workspace && workspace->agentConnectionReady.value_or(false));
}

bool marksInsertion(WorkStatus status, pairwell::DoneOrder doneOrder)
{
    return status != WorkStatus::done || doneOrder == pairwell::DoneOrder::manual;
}

std::optional<std::string> followTop(const std::optional<std::string> &scrollId,
                                     const std::optional<std::string> &oldFirst,
                                     const std::optional<std::string> &newFirst, WorkStatus status,
                                     pairwell::DoneOrder doneOrder)
{
    if (status != WorkStatus::done || doneOrder == pairwell::DoneOrder::manual || scrollId != oldFirst)
        return scrollId;
    return newFirst;
}

} // namespace quillmere::board::ColumnRules
