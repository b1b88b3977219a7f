#include "ui/dashboard/logic/DashboardFigures.h"

#include "pairwell/ordering/DoneOrder.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "ui/board/logic/CalendarDay.h"

#include <algorithm>
#include <cmath>

namespace quillmere::dashboard {

std::string_view title(Attention filter)
{
    switch (filter) {
    case Attention::urgent:
        return "Urgent to-dos";
    case Attention::all:
        return "All to-dos";
    case Attention::overdue:
        return "Overdue";
    case Attention::today:
        return "Due today";
    case Attention::done:
        return "Done";
    }
    return {};
}

bool isAlert(Attention filter, int count)
{
    return (filter == Attention::urgent || filter == Attention::overdue) && count > 0;
}

std::string_view title(ProgressBucket bucket)
{
    switch (bucket) {
    case ProgressBucket::urgent:
        return "Urgent to-dos";
    case ProgressBucket::todo:
        return "Other to-dos";
    case ProgressBucket::sent:
        return "Sent to agent";
    case ProgressBucket::working:
        return "In progress";
    case ProgressBucket::done:
        return "Done";
    }
    return {};
}

ProgressBucket bucketOf(const WorkItem &task)
{
    switch (task.status) {
    case WorkStatus::todo:
        return task.priority == Priority::urgent ? ProgressBucket::urgent : ProgressBucket::todo;
    case WorkStatus::sent:
        return ProgressBucket::sent;
    case WorkStatus::working:
        return ProgressBucket::working;
    case WorkStatus::done:
        return ProgressBucket::done;
    }
    return ProgressBucket::todo;
}

std::vector<const Board *> projects(const Workspace *workspace, std::string_view scope)
{
    std::vector<const Board *> out;
    if (!workspace)
        return out;
    for (const auto &board : workspace->boards)
        if (scope.empty() || board.id == scope)
            out.push_back(&board);
    return out;
}

std::vector<const WorkItem *> active(const Workspace *workspace, std::string_view scope)
{
    std::vector<const WorkItem *> out;
    if (!workspace)
        return out;
    out.reserve(workspace->tasks.size());
    for (const auto &task : workspace->tasks)
        if (!task.deleted && !task.archivedAt && (scope.empty() || task.boardId == scope))
            out.push_back(&task);
    return out;
}

std::vector<const WorkItem *> open(const std::vector<const WorkItem *> &active)
{
    std::vector<const WorkItem *> out;
    out.reserve(active.size());
    for (const WorkItem *task : active)
        if (task->status != WorkStatus::done)
            out.push_back(task);
    return out;
}

bool belongs(Attention filter, const WorkItem &task, std::string_view today)
{
    const bool isOpen = task.status != WorkStatus::done;
    switch (filter) {
    case Attention::urgent:
        return task.status == WorkStatus::todo && task.priority == Priority::urgent;
    case Attention::all:
        return task.status == WorkStatus::todo;
    case Attention::overdue:
        return isOpen && task.dueDate && std::string_view(*task.dueDate) < today;
    case Attention::today:
        return isOpen && task.dueDate && std::string_view(*task.dueDate) == today;
    case Attention::done:
        return !isOpen;
    }
    return false;
}

std::vector<const WorkItem *> attention(const std::vector<const WorkItem *> &active, const PageChoice &choice,
                                        std::string_view today)
{
    std::vector<const WorkItem *> list;
    for (const WorkItem *task : active)
        if (belongs(choice.filter, *task, today)
            && (choice.filter == Attention::done || !choice.priority || task->priority == *choice.priority))
            list.push_back(task);
    const auto created = [](const WorkItem &t) { return pairwell::TaskCreationOrder::date(t.createdAt); };
    if (choice.filter == Attention::done)
        return pairwell::ordered(
            pairwell::DoneOrder::recent, std::move(list),
            [](const WorkItem &t) {
                return t.recordedCompletionAt ? pairwell::TaskCreationOrder::date(*t.recordedCompletionAt)
                                              : std::nullopt;
            },
            created);
    return pairwell::ordered(
        choice.sort, std::move(list), created, [](const WorkItem &t) { return rank(t.priority); },
        [](const WorkItem &t) { return t.dueDate ? std::optional<std::string_view>(*t.dueDate) : std::nullopt; });
}

ProgressCounts progressCounts(const std::vector<const WorkItem *> &tasks)
{
    ProgressCounts counts{};
    for (const WorkItem *task : tasks)
        ++counts[std::size_t(bucketOf(*task))];
    return counts;
}

int completionPercent(int done, int total)
{
    if (total <= 0)
        return 0;
    return int(std::lround(double(done) / double(total) * 100.0));
}

Figures figures(const std::vector<const WorkItem *> &active, std::string_view today)
{
    Figures f;
    f.active = int(active.size());
    for (const WorkItem *task : active) {
        ++f.progress[std::size_t(bucketOf(*task))];
        if (task->status != WorkStatus::done)
            ++f.open;
        for (const Attention filter : kAllAttention)
            if (belongs(filter, *task, today))
                ++f.counts[std::size_t(filter)];
    }
    f.completion = completionPercent(countOf(f.progress, ProgressBucket::done), f.active);
    return f;
}

std::vector<FlowSegment> flowSegments(const ProgressCounts &counts, double width, bool compact)
{
    const double gap = compact ? 1 : 2;
    const double minimum = compact ? 2 : 3;
    int total = 0, visible = 0;
    for (const ProgressBucket bucket : kAllBuckets)
        if (const int n = countOf(counts, bucket); n > 0) {
            total += n;
            ++visible;
        }
    std::vector<FlowSegment> segments;
    if (visible == 0)
        return segments;
    const double available = std::max(0.0, width - minimum * visible - gap * (visible - 1));
    double x = 0;
    for (const ProgressBucket bucket : kAllBuckets) {
        const int n = countOf(counts, bucket);
        if (n <= 0)
            continue;
        const double w = minimum + available * double(n) / double(total);
        segments.push_back({.bucket = bucket, .x = x, .width = w});
        x += w + gap;
    }
    return segments;
}

QString rowLabel(const WorkItem &task)
{
    const QString title = QString::fromStdString(task.title);
    return task.taskKey ? QString::fromStdString(*task.taskKey) + QStringLiteral(" · ") + title : title;
}

DueLabel dueLabel(const QString &due, const QString &today)
{
    if (due == today)
        return {.text = QStringLiteral("Due today"), .danger = true};
    if (today < due)
        return {.text = QStringLiteral("Due ") + board::CalendarDay::label(due, today), .danger = false};
    return {.text = QStringLiteral("Overdue · ") + board::CalendarDay::label(due, today), .danger = true};
}

RowAction rowAction(const WorkItem &task, bool assigned)
{
    if (task.status == WorkStatus::done)
        return RowAction::reopen;
    return assigned ? RowAction::review : RowAction::complete;
}

QString title(RowAction action)
{
    switch (action) {
    case RowAction::reopen:
        return QStringLiteral("Reopen");
    case RowAction::review:
        return QStringLiteral("Review");
    case RowAction::complete:
        return QStringLiteral("Complete");
    }
    return {};
}

} // namespace quillmere::dashboard
