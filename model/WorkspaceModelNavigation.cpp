#include "model/WorkspaceModel.h"

#include "service/records/WorkspaceSearchResults.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quillmere {

namespace {

// Task links spell a task's UUID in lower case; the service writes it in upper
// case. Both name the same task.
bool sameIdIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

void WorkspaceModel::select(const WorkItem &task)
{
    if (refuseLeavingWhileDirty(task.id))
        return;
    setSelection(task.id);
    setBanner(std::nullopt);
}

void WorkspaceModel::navigate(WorkspacePage page)
{
    if (refuseWhileDirty())
        return;
    const bool storeChoice = page.isBoard() && selectedBoard() != page.boardId;
    const std::string boardId = page.boardId;
    setPage(std::move(page));
    setSelection(std::nullopt);
    setSearch({});
    setBanner(std::nullopt);
    if (storeChoice) {
        perform([self = QPointer<WorkspaceModel>(this), boardId]() -> QCoro::Task<> {
            json::Value values = {{"selectedBoard", boardId}};
            if (self)
                co_await self->preferences(std::move(values));
        });
    }
}

void WorkspaceModel::newTask(WorkStatus status)
{
    if (refuseWhileDirty() || !workspace())
        return;
    if (status == WorkStatus::sent && !m_store->agentConnectionReady())
        return;
    setSheet(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = status}});
}

std::optional<std::string> WorkspaceModel::selectedBoard() const
{
    return workspace() ? std::optional(workspace()->selectedBoard) : std::nullopt;
}

std::string WorkspaceModel::projectName(const std::string &boardId) const
{
    for (const Board &b : boards()) {
        if (b.id == boardId)
            return b.name;
    }
    return "Project";
}

void WorkspaceModel::openTaskLink(const pairwell::QuillmereTaskLink &link)
{
    if (!workspace()) {
        m_window->keepTaskLink(link);
        return;
    }
    const auto &all = tasks();
    const auto found = std::find_if(all.begin(), all.end(), [&](const WorkItem &t) {
        return !t.deleted && sameIdIgnoringCase(t.id, link.taskId);
    });
    if (found == all.end()) {
        setNotice(Notice::make("Task unavailable", "This task is not in the open workspace."));
        return;
    }
    const WorkItem task = *found;
    if (refuseLeavingWhileDirty(task.id))
        return;
    setPage(task.archivedAt ? WorkspacePage::archive() : WorkspacePage::board(task.boardId));
    select(task);
    setLinkedPrompt(!task.archivedAt && link.suggestedPrompt ? std::optional(link) : std::nullopt);
    if (link.messageId) {
        setSheet(WorkspaceSheet{.value = WorkspaceSheet::ConversationSource{
                                    .task = task, .message = *link.messageId, .kind = "message", .highlight = {}}});
    }
}

void WorkspaceModel::openWorkspaceSearchHit(const WorkspaceSearchHit &hit)
{
    const WorkItem *found = liveTask(hit.taskId);
    if (!found) {
        setNotice(Notice::make("Task unavailable", "The task is no longer in this workspace."));
        return;
    }
    const WorkItem task = *found;
    if (refuseLeavingWhileDirty(task.id))
        return;
    setPage(task.archivedAt ? WorkspacePage::archive() : WorkspacePage::board(task.boardId));
    select(task);
    setLinkedPrompt(std::nullopt);
    const std::string kind = hit.kind == "task" ? QString::fromStdString(hit.title).toLower().toStdString() : hit.kind;
    if (kind.empty()) {
        setSheet(std::nullopt);
        return;
    }
    setSheet(WorkspaceSheet{.value = WorkspaceSheet::ConversationSource{
                                .task = task,
                                .message = hit.id,
                                .kind = kind,
                                .highlight = QString::fromStdString(workspaceSearchQuery()).trimmed().toStdString()}});
}

} // namespace quillmere
