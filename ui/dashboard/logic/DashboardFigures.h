#pragma once

// The dashboard's figures and lists: pure functions of the snapshot, the
// page's choices and today's day key, recomputed on every new snapshot or
// change of the page, never cached.

#include "pairwell/ordering/OpenTaskSort.h"
#include "service/records/Board.h"
#include "service/records/WorkItem.h"
#include "service/records/Workspace.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::dashboard {

// The attention filters, in the order of their tiles.
enum class Attention { urgent, all, overdue, today, done };
inline constexpr std::array<Attention, 5> kAllAttention{Attention::urgent, Attention::all, Attention::overdue,
                                                        Attention::today, Attention::done};
// "Urgent to-dos", "All to-dos", "Overdue", "Due today", "Done".
std::string_view title(Attention filter);
// Urgent and overdue work with anything in it is drawn in the danger colour.
bool isAlert(Attention filter, int count);

// The progress buckets, in the order of the flow bar and its legend; every
// task is in exactly one.
enum class ProgressBucket { urgent, todo, sent, working, done };
inline constexpr std::array<ProgressBucket, 5> kAllBuckets{
    ProgressBucket::urgent, ProgressBucket::todo, ProgressBucket::sent, ProgressBucket::working, ProgressBucket::done};
// "Urgent to-dos", "Other to-dos", "Sent to agent", "In progress", "Done".
std::string_view title(ProgressBucket bucket);
ProgressBucket bucketOf(const WorkItem &task);
// Tasks per bucket, indexed by the bucket; an empty bucket counts 0.
using ProgressCounts = std::array<int, 5>;
inline int countOf(const ProgressCounts &counts, ProgressBucket bucket)
{
    return counts[std::size_t(bucket)];
}

// What the page chose: the scope (empty for every project, else a board id),
// the filter, the list's priority filter and its sort.
struct PageChoice
{
    std::string scope;
    Attention filter = Attention::all;
    std::optional<Priority> priority;
    pairwell::OpenTaskSort sort = pairwell::OpenTaskSort::newest;
};

// The projects in the scope, in snapshot order.
std::vector<const Board *> projects(const Workspace *workspace, std::string_view scope);
// The tasks in the scope that are neither deleted nor archived, in snapshot order.
std::vector<const WorkItem *> active(const Workspace *workspace, std::string_view scope);
// The active tasks that are not done.
std::vector<const WorkItem *> open(const std::vector<const WorkItem *> &active);

// Whether a task is in a filter's list before the priority filter; due dates
// and `today` compare as text.
bool belongs(Attention filter, const WorkItem &task, std::string_view today);
// The list the page shows for its choice, filtered and ordered.
std::vector<const WorkItem *> attention(const std::vector<const WorkItem *> &active, const PageChoice &choice,
                                        std::string_view today);

// Every figure of the page, in one pass over the active tasks.
struct Figures
{
    std::array<int, 5> counts{}; // by `Attention`
    ProgressCounts progress{};
    int open = 0;
    int active = 0;
    // Done over active, in whole percent, halves away from zero; 0 with no task.
    int completion = 0;

    int count(Attention filter) const { return counts[std::size_t(filter)]; }
};
Figures figures(const std::vector<const WorkItem *> &active, std::string_view today);
ProgressCounts progressCounts(const std::vector<const WorkItem *> &tasks);
int completionPercent(int done, int total);

// One segment of a flow bar: its bucket and where it lies along the bar.
struct FlowSegment
{
    ProgressBucket bucket;
    double x = 0;
    double width = 0;
    friend bool operator==(const FlowSegment &, const FlowSegment &) = default;
};
// The stacked bar of the counts `width` wide: every bucket with a task gets
// the mode's minimum (3, compact 2) and its share of what the minimums and
// gaps (2, compact 1) leave; when nothing is left the segments keep their
// minimum and run past the bar's end.
std::vector<FlowSegment> flowSegments(const ProgressCounts &counts, double width, bool compact);
// The project table's fixed height: its header and one row per project.
inline int projectTableHeight(std::size_t projects)
{
    return 37 + 42 * int(projects);
}

// What a task row says: "WEB-012 · Title", or the title alone.
QString rowLabel(const WorkItem &task);
// The due label of an open task with a due date, and whether it warns.
struct DueLabel
{
    QString text;
    bool danger = false;
    friend bool operator==(const DueLabel &, const DueLabel &) = default;
};
DueLabel dueLabel(const QString &due, const QString &today);
// The row's button: reopen a done task, review an assigned one, else complete.
enum class RowAction { reopen, review, complete };
RowAction rowAction(const WorkItem &task, bool assigned);
QString title(RowAction action);

} // namespace quillmere::dashboard
