#pragma once

#include "pairwell/ordering/DoneOrder.h"
#include "service/records/Board.h"
#include "service/records/Workspace.h"

#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quillmere::board::BoardLayout {

// The board page's rules that need no widget.

inline constexpr qreal kSideInset = 27;
inline constexpr qreal kColumnGap = 15;
inline constexpr qreal kBottomInset = 23;
inline constexpr qreal kMinimumColumnWidth = 177;
inline constexpr qreal kMinimumColumnHeight = 220;

// "To do", "In progress" and "Done" always; "Sent to agent" with a ready
// agent connection, or while tasks in it pass the filter and search.
std::vector<WorkStatus> visibleStatuses(bool agentConnectionReady, bool sentColumnHasTasks);

// Each column's size for a board area of `area` holding `columns` columns,
// never narrower than `minimumWidth` (at least kMinimumColumnWidth: wider
// where the font needs more for a heading).
QSizeF columnSize(QSizeF area, int columns, qreal minimumWidth = kMinimumColumnWidth);

// "1 task", "0 tasks", "12 tasks".
QString taskCount(qint64 count);

// The priority filter's choices in menu order (none: every priority) and labels.
std::vector<std::optional<Priority>> priorityChoices();
QString priorityChoiceLabel(const std::optional<Priority> &choice);
// The board order's labels ("Manual order", "Highest priority first", …).
QString sortLabel(BoardSort sort);

} // namespace quillmere::board::BoardLayout

namespace quillmere::board::ColumnRules {

// One status column's rules.

// A status's symbol, wherever a status is drawn (the column's heading, a
// row, the dashboard, the status field), and whether the heading draws it
// in the accent rather than muted.
QString symbol(WorkStatus status);
bool symbolIsAccent(WorkStatus status);
// "Done", or "Drop in Done" while the column is the drop target.
QString headingTitle(WorkStatus status, bool dropTarget);
QString addTaskLabel(WorkStatus status);    // "Add task in In progress"
QString scrollSpaceName(WorkStatus status); // "Task column To do"
// Adding is offered in every column but "Sent to agent", which needs a
// loaded snapshot whose agent connection is ready.
bool addingOffered(WorkStatus status, const Workspace *workspace);
// Insertion markers show except in a Done column ordered by date.
bool marksInsertion(WorkStatus status, pairwell::DoneOrder doneOrder);

// The Done column keeps showing its top when a newly completed task takes
// the first place: the new scroll position after the first task changed.
std::optional<std::string> followTop(const std::optional<std::string> &scrollId,
                                     const std::optional<std::string> &oldFirst,
                                     const std::optional<std::string> &newFirst, WorkStatus status,
                                     pairwell::DoneOrder doneOrder);

} // namespace quillmere::board::ColumnRules
