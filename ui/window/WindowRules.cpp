#include "ui/window/WindowRules.h"

#include "model/AgentChat.h"
#include "model/WorkspaceModel.h"

#include <QSettings>

#include <algorithm>

namespace quillmere::window {

const WorkItem *selectedTask(const WorkspaceModel &model)
{
    const auto &selection = model.window().selection();
    if (!selection || !model.store().workspace())
        return nullptr;
    for (const WorkItem &task : model.store().workspace()->tasks) {
        if (task.id == *selection && !task.deleted)
            return &task;
    }
    return nullptr;
}

bool taskIsOpen(const WorkspaceModel &model)
{
    const WorkItem *task = selectedTask(model);
    return task && !task->archivedAt;
}

ContentState contentState(const WorkspaceModel &model)
{
    if (model.store().workspaceLocked())
        return ContentState::locked;
    if (model.store().startupError())
        return ContentState::startupError;
    if (model.store().workspace())
        return ContentState::workspace;
    return ContentState::opening;
}

bool hasActiveRun(const WorkspaceModel &model)
{
    return model.hasActiveAgentRun();
}

bool canOfferOnboarding(const WorkspaceModel &model)
{
    return model.canOfferOnboarding();
}

std::vector<const WorkItem *> archivedTasks(const WorkspaceModel &model)
{
    std::vector<const WorkItem *> out;
    if (!model.store().workspace())
        return out;
    for (const WorkItem &task : model.store().workspace()->tasks) {
        if (!task.deleted && task.archivedAt)
            out.push_back(&task);
    }
    return out;
}

std::vector<const WorkItem *> archiveItems(const WorkspaceModel &model)
{
    std::vector<const WorkItem *> out;
    for (const WorkItem *task : archivedTasks(model)) {
        if (model.matches(*task, false))
            out.push_back(task);
    }
    std::stable_sort(out.begin(), out.end(), [](const WorkItem *a, const WorkItem *b) {
        return a->archivedAt.value_or(std::string()) > b->archivedAt.value_or(std::string());
    });
    return out;
}

std::vector<const WorkItem *> trashItems(const WorkspaceModel &model)
{
    std::vector<const WorkItem *> out;
    if (!model.store().workspace())
        return out;
    for (const WorkItem &task : model.store().workspace()->tasks) {
        if (task.deleted && model.matches(task, false))
            out.push_back(&task);
    }
    std::stable_sort(out.begin(), out.end(), [](const WorkItem *a, const WorkItem *b) {
        return a->deletedAt.value_or(std::string()) > b->deletedAt.value_or(std::string());
    });
    return out;
}

bool hasDeletedTasks(const WorkspaceModel &model)
{
    if (!model.store().workspace())
        return false;
    const auto &tasks = model.store().workspace()->tasks;
    return std::any_of(tasks.begin(), tasks.end(), [](const WorkItem &task) { return task.deleted; });
}

std::string moreActionsLabel(const WorkItem &task)
{
    if (task.taskKey)
        return "More actions for " + *task.taskKey + " · " + task.title;
    return "More actions for " + task.title;
}

std::string purgeLabel(const WorkItem &task)
{
    return "Permanently delete " + task.title;
}

QString moveAllMessage(std::size_t count)
{
    if (count == 1)
        return QStringLiteral("You can restore this archived item from Trash.");
    return QStringLiteral("You can restore these %1 archived items from Trash.").arg(count);
}

std::string hitSymbol(const WorkspaceSearchHit &hit)
{
    if (hit.kind == "task")
        return "checklist";
    if (hit.kind == "output")
        return "terminal";
    return "text.bubble";
}

std::string metaLine(const WorkspaceSearchHit &hit, const std::string &formattedSavedAt)
{
    std::vector<std::string> parts{hit.taskKey,      hit.kind == "task" ? std::string() : hit.taskTitle,
                                   hit.project,      sourceLabel(hit),
                                   formattedSavedAt, hit.archivedAt ? std::string("Archived") : std::string()};
    std::string out;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += " · ";
        out += part;
    }
    return out;
}

std::vector<WorkspaceSearchHit> visibleHits(const std::optional<WorkspaceSearchResults> &results, SearchScope scope)
{
    std::vector<WorkspaceSearchHit> out;
    if (!results)
        return out;
    if (scope != SearchScope::conversation)
        out.insert(out.end(), results->tasks.begin(), results->tasks.end());
    if (scope != SearchScope::tasks)
        out.insert(out.end(), results->conversation.begin(), results->conversation.end());
    return out;
}

std::optional<std::string> movedSelection(const std::vector<WorkspaceSearchHit> &hits,
                                          const std::optional<std::string> &selected, int delta)
{
    if (hits.empty())
        return std::nullopt;
    int current = 0;
    for (std::size_t i = 0; selected && i < hits.size(); ++i) {
        if (resultId(hits[i]) == *selected) {
            current = static_cast<int>(i);
            break;
        }
    }
    const int next = std::clamp(current + delta, 0, static_cast<int>(hits.size()) - 1);
    return resultId(hits[static_cast<std::size_t>(next)]);
}

std::optional<TextRange> highlightRange(const QString &text, const QString &term)
{
    if (term.isEmpty())
        return std::nullopt;
    const qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    return TextRange{.start = static_cast<int>(at), .length = static_cast<int>(term.size())};
}

void runWindowCommand(WorkspaceModel &model, WindowCommand command)
{
    const bool blocked = model.window().onboardingActive();
    switch (command) {
    case WindowCommand::about:
        if (!model.window().sheet() && !blocked)
            model.navigate(WorkspacePage::about());
        return;
    case WindowCommand::dashboard:
        if (!model.window().sheet() && !blocked)
            model.navigate(WorkspacePage::dashboard());
        return;
    case WindowCommand::settings:
        if (model.store().workspace() && !blocked)
            model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
        return;
    case WindowCommand::newTask:
        if (!model.window().sheet() && !blocked)
            model.newTask(WorkStatus::todo);
        return;
    case WindowCommand::findTasks:
        if (!model.window().sheet() && !blocked && model.store().workspace())
            model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::workspaceSearch));
        return;
    case WindowCommand::toggleSidebar:
        if (!blocked)
            model.window().setShowsSidebar(!model.window().showsSidebar());
        return;
    }
}

const char *sidebarToggleLabel(bool showsSidebar)
{
    return showsSidebar ? "Hide Sidebar" : "Show Sidebar";
}

QRect toastGeometry(const QSize &toast, const QRect &content, const std::vector<QRect> &bottomRows, int margin)
{
    QRect place(QPoint(content.right() + 1 - margin - toast.width(), content.bottom() + 1 - margin - toast.height()),
                toast);
    // Rows lower down first: a card lifted above one may then meet the next.
    std::vector<QRect> rows = bottomRows;
    std::sort(rows.begin(), rows.end(), [](const QRect &a, const QRect &b) { return a.top() > b.top(); });
    for (const QRect &row : rows)
        if (row.isValid() && place.intersects(row.adjusted(0, -margin, 0, 0)))
            place.moveBottom(row.top() - margin - 1);
    return place;
}

} // namespace quillmere::window
