#include "model/BoardColumns.h"

#include "pairwell/ordering/TaskCreationOrder.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quillmere {

namespace {

using Instant = pairwell::TaskCreationOrder::Instant;
using Tasks = std::vector<const WorkItem *>;

bool isLive(const WorkItem &task)
{
    return !task.deleted && !task.archivedAt;
}

std::optional<Instant> createdInstant(const WorkItem &task)
{
    return pairwell::TaskCreationOrder::date(task.createdAt);
}

bool containsText(const std::string &haystack, const QString &needle)
{
    return QString::fromUtf8(haystack).contains(needle, Qt::CaseInsensitive);
}

} // namespace

BoardColumns::BoardColumns(const Workspace *workspace, WorkspacePage page, EffectiveViewOptions options,
                           const std::string &search)
    : m_workspace(workspace), m_page(std::move(page)), m_options(options), m_search(QString::fromUtf8(search).trimmed())
{
    if (m_workspace && m_page.isBoard()) {
        for (const Board &b : m_workspace->boards) {
            if (b.id == m_page.boardId) {
                m_board = &b;
                break;
            }
        }
    }
}

bool BoardColumns::matches(const WorkItem &task, bool filterPriority) const
{
    if (filterPriority && m_options.priority && task.priority != *m_options.priority)
        return false;
    if (m_search.isEmpty())
        return true;
    if (containsText(task.taskKey ? *task.taskKey : task.id, m_search))
        return true;
    const bool bug = task.issueType == pairwell::IssueType::bug;
    if (QStringLiteral("Bug").contains(m_search, Qt::CaseInsensitive) && bug)
        return true;
    if (QStringLiteral("Issue").contains(m_search, Qt::CaseInsensitive) && !bug)
        return true;
    return containsText(task.title, m_search) || containsText(task.notes, m_search);
}

std::optional<WorkStatus> BoardColumns::columnOf(const WorkItem &task) const
{
    if (!m_workspace || !isLive(task) || (m_board && task.boardId != m_board->id) || !matches(task, true))
        return std::nullopt;
    return task.status;
}

bool BoardColumns::mayMove(const TaskChange &change) const
{
    if (!change.fields)
        return true;
    return std::ranges::any_of(*change.fields, [this](TaskField field) {
        switch (field) {
        case TaskField::status:
        case TaskField::boardId:
        case TaskField::position:
        case TaskField::deleted:
        case TaskField::archivedAt:
        case TaskField::priority:
        case TaskField::createdAt:
        case TaskField::recordedCompletionAt:
            return true;
        case TaskField::allTasksOrder:
            return acrossProjects();
        case TaskField::taskKey:
        case TaskField::issueType:
        case TaskField::title:
        case TaskField::notes:
            return !m_search.isEmpty();
        case TaskField::planMarkdown:
        case TaskField::definitionOfDone:
        case TaskField::dueDate:
        case TaskField::commentCount:
        case TaskField::imageCount:
        case TaskField::deletedAt:
        case TaskField::revision:
        case TaskField::updatedAt:
            return false;
        }
        return true;
    });
}

Tasks BoardColumns::members(WorkStatus status) const
{
    Tasks out;
    if (!m_workspace)
        return out;
    for (const WorkItem &task : m_workspace->tasks) {
        if (isLive(task) && task.status == status && (!m_board || task.boardId == m_board->id))
            out.push_back(&task);
    }
    return out;
}

void BoardColumns::keepMatching(Tasks &tasks, bool filtered) const
{
    if (!filtered)
        return;
    std::erase_if(tasks, [this](const WorkItem *t) { return !matches(*t, true); });
}

Tasks BoardColumns::column(WorkStatus status, bool filtered, std::optional<BoardSort> sorting) const
{
    Tasks tasks = members(status);
    if (!sorting && status == WorkStatus::done) {
        if (m_options.doneOrder == pairwell::DoneOrder::manual)
            return manualOrder(std::move(tasks), BoardSort::manual, filtered);
        keepMatching(tasks, filtered);
        return doneOrder(std::move(tasks));
    }
    const BoardSort sort = sorting.value_or(m_options.sort);
    if (sort == BoardSort::newest) {
        keepMatching(tasks, filtered);
        return newestFirst(std::move(tasks));
    }
    if (!sorting && status == WorkStatus::todo) {
        keepMatching(tasks, filtered);
        return creationOrder(std::move(tasks));
    }
    return manualOrder(std::move(tasks), sort, filtered);
}

Tasks BoardColumns::manualOrder(Tasks tasks, BoardSort sort, bool filtered) const
{
    std::sort(tasks.begin(), tasks.end(), [](const WorkItem *a, const WorkItem *b) {
        return a->position != b->position ? a->position < b->position : a->id < b->id;
    });
    if (m_page.kind == WorkspacePage::Kind::all)
        tasks = orderAcrossProjects(tasks);
    // Filtering keeps the relative order, so the manual number of a task is
    // its index before the filter and a stable sort by rank keeps it.
    keepMatching(tasks, filtered);
    if (sort == BoardSort::high || sort == BoardSort::low) {
        std::stable_sort(tasks.begin(), tasks.end(), [sort](const WorkItem *a, const WorkItem *b) {
            return rank(sort, a->priority) < rank(sort, b->priority);
        });
    }
    return tasks;
}

Tasks BoardColumns::creationOrder(Tasks tasks) const
{
    struct Key
    {
        const WorkItem *task;
        bool urgent;
        std::optional<Instant> created;
    };
    std::vector<Key> keys;
    keys.reserve(tasks.size());
    for (const WorkItem *t : tasks)
        keys.push_back({t, t->priority == Priority::urgent, createdInstant(*t)});
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (const auto first = pairwell::TaskCreationOrder::precedes(a.urgent, a.created, b.urgent, b.created))
            return *first;
        return a.task->id < b.task->id;
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        tasks[i] = keys[i].task;
    return tasks;
}

Tasks BoardColumns::doneOrder(Tasks tasks) const
{
    return pairwell::ordered(
        m_options.doneOrder, std::move(tasks),
        [](const WorkItem &t) {
            return t.recordedCompletionAt ? pairwell::TaskCreationOrder::date(*t.recordedCompletionAt) : std::nullopt;
        },
        [](const WorkItem &t) { return createdInstant(t); });
}

Tasks BoardColumns::orderAcrossProjects(const Tasks &tasks) const
{
    std::unordered_map<std::string_view, const WorkItem *> byId;
    std::unordered_map<std::string_view, Tasks> groups;
    byId.reserve(tasks.size());
    for (const WorkItem *t : tasks) {
        byId.emplace(t->id, t);
        groups[t->boardId].push_back(t);
    }

    std::vector<std::string_view> projects;
    projects.reserve(tasks.size());
    std::unordered_set<std::string_view> met;
    met.reserve(tasks.size());
    for (const std::string &id : m_workspace->allTasksOrder) {
        const auto it = byId.find(id);
        if (it != byId.end() && met.insert(it->first).second)
            projects.push_back(it->second->boardId);
    }
    for (const Board &b : m_workspace->boards) {
        const auto group = groups.find(b.id);
        if (group == groups.end())
            continue;
        for (const WorkItem *t : group->second) {
            if (!met.contains(t->id))
                projects.push_back(group->first);
        }
    }

    Tasks out;
    out.reserve(projects.size());
    std::unordered_map<std::string_view, std::size_t> taken;
    for (std::string_view project : projects) {
        std::size_t &k = taken[project];
        const Tasks &group = groups.at(project);
        // A repeated id inside one snapshot would list a project more often
        // than it has tasks; such entries are skipped rather than failing.
        if (k < group.size())
            out.push_back(group[k]);
        ++k;
    }
    return out;
}

Tasks BoardColumns::recentTasks() const
{
    Tasks out;
    if (!m_workspace)
        return out;
    for (const WorkItem &task : m_workspace->tasks) {
        if (isLive(task) && matches(task, false))
            out.push_back(&task);
    }
    return newestFirst(std::move(out));
}

Tasks newestFirst(Tasks tasks)
{
    struct Key
    {
        const WorkItem *task;
        Instant created;
    };
    std::vector<Key> keys;
    keys.reserve(tasks.size());
    for (const WorkItem *t : tasks)
        keys.push_back({t, createdInstant(*t).value_or(pairwell::TaskCreationOrder::kDistantPast)});
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.created != b.created ? a.created > b.created : a.task->id > b.task->id;
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        tasks[i] = keys[i].task;
    return tasks;
}

} // namespace quillmere
