#pragma once

#include "model/ViewOptions.h"
#include "model/WorkspacePage.h"
#include "service/records/Workspace.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The task lists the pages show, derived from one snapshot, page, search
// text and the page's effective options. Nothing is cached between
// instances: build one per read. The pointers point into the snapshot and
// stay valid until the model replaces it.
class BoardColumns
{
public:
    BoardColumns(const Workspace *workspace, WorkspacePage page, EffectiveViewOptions options,
                 const std::string &search);

    // The tasks of one status column in display order. `filtered` applies the
    // search and the priority filter; `sorting` overrides the page's sort.
    std::vector<const WorkItem *> column(WorkStatus status, bool filtered,
                                         std::optional<BoardSort> sorting = std::nullopt) const;
    // The search test, and with `filterPriority` the page's priority filter.
    bool matches(const WorkItem &task, bool filterPriority) const;
    // The column `task` shows in, search and priority filter applied; none
    // for a task no column shows.
    std::optional<WorkStatus> columnOf(const WorkItem &task) const;
    // Whether `change` may move its task's card: into a column, out of one or
    // elsewhere in it. Only a field some order, the page or the filter reads
    // may (any sort's: the status, project, place, trash, archive, priority,
    // creation and completion; the order of all tasks on the page of all
    // tasks; what the search reads while one runs), and a task changed whole.
    // Otherwise the card stands where it stood, whatever else changed.
    bool mayMove(const TaskChange &change) const;
    // On the page of all tasks a column's projects interleave by the order
    // of all tasks, the tasks the filter hides included: there a change that
    // may move a hidden task's card may move shown cards too.
    bool acrossProjects() const { return m_page.kind == WorkspacePage::Kind::all; }
    // Whether the search or the priority filter hides any task.
    bool filtering() const { return !m_search.isEmpty() || m_options.priority.has_value(); }
    // Every live task of every project and status, newest first.
    std::vector<const WorkItem *> recentTasks() const;

    // The project the page names, when the snapshot holds it.
    const Board *board() const { return m_board; }

private:
    std::vector<const WorkItem *> members(WorkStatus status) const;
    void keepMatching(std::vector<const WorkItem *> &tasks, bool filtered) const;
    std::vector<const WorkItem *> manualOrder(std::vector<const WorkItem *> tasks, BoardSort sort, bool filtered) const;
    std::vector<const WorkItem *> creationOrder(std::vector<const WorkItem *> tasks) const;
    std::vector<const WorkItem *> doneOrder(std::vector<const WorkItem *> tasks) const;
    std::vector<const WorkItem *> orderAcrossProjects(const std::vector<const WorkItem *> &tasks) const;

    const Workspace *m_workspace;
    WorkspacePage m_page;
    EffectiveViewOptions m_options;
    QString m_search; // trimmed; empty applies no text test
    const Board *m_board = nullptr;
};

// Newest creation first; equal dates put the greater id first and tasks
// whose date does not parse come last.
std::vector<const WorkItem *> newestFirst(std::vector<const WorkItem *> tasks);

} // namespace quillmere
