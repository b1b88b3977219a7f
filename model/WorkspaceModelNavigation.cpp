#include "model/WorkspaceModel.h"

#include "pairwell/text/Unicode.h"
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
    m_window->setSelection(task.id);
    m_window->setBanner(std::nullopt);
}

void WorkspaceModel::navigate(WorkspacePage page)
{
    if (refuseWhileDirty())
        return;
    const bool storeChoice = page.isBoard() && m_store->selectedBoard() != page.boardId;
    const std::string boardId = page.boardId;
    m_window->setPage(std::move(page));
    m_window->setSelection(std::nullopt);
    m_window->setSearch({});
    m_window->setBanner(std::nullopt);
    if (storeChoice) {
        perform([self = QPointer<WorkspaceModel>(this), boardId]() -> QCoro::Task<> {
            json::Value values = {{"selectedBoard", boardId}};
            if (self)
                co_await self->m_store->preferences(std::move(values));
        });
    }
}

void WorkspaceModel::newTask(WorkStatus status)
{
    if (refuseWhileDirty() || !m_store->workspace())
        return;
    if (status == WorkStatus::sent && !m_store->agentConnectionReady())
        return;
    m_window->setSheet(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = status}});
}

void WorkspaceModel::openTaskLink(const pairwell::QuillmereTaskLink &link)
{
    if (!m_store->workspace()) {
        m_window->keepTaskLink(link);
        return;
    }
    const auto &all = m_store->tasks();
    const auto found = std::find_if(all.begin(), all.end(), [&](const WorkItem &t) {
        return !t.deleted && sameIdIgnoringCase(t.id, link.taskId);
    });
    if (found == all.end()) {
        m_window->setNotice(Notice::make("Task unavailable", "This task is not in the open workspace."));
        return;
    }
    const WorkItem task = *found;
    if (refuseLeavingWhileDirty(task.id))
        return;
    m_window->setPage(task.archivedAt ? WorkspacePage::archive() : WorkspacePage::board(task.boardId));
    select(task);
    m_window->setLinkedPrompt(!task.archivedAt && link.suggestedPrompt ? std::optional(link) : std::nullopt);
    if (link.messageId) {
        m_window->setSheet(WorkspaceSheet{.value = WorkspaceSheet::ConversationSource{
                                    .task = task, .message = *link.messageId, .kind = "message", .highlight = {}}});
    }
}

void WorkspaceModel::openWorkspaceSearchHit(const WorkspaceSearchHit &hit)
{
    const WorkItem *found = liveTask(hit.taskId);
    if (!found) {
        m_window->setNotice(Notice::make("Task unavailable", "The task is no longer in this workspace."));
        return;
    }
    const WorkItem task = *found;
    if (refuseLeavingWhileDirty(task.id))
        return;
    m_window->setPage(task.archivedAt ? WorkspacePage::archive() : WorkspacePage::board(task.boardId));
    select(task);
    m_window->setLinkedPrompt(std::nullopt);
    const std::string kind = hit.kind == "task" ? QString::fromStdString(hit.title).toLower().toStdString() : hit.kind;
    if (kind.empty()) {
        m_window->setSheet(std::nullopt);
        return;
    }
    m_window->setSheet(WorkspaceSheet{.value = WorkspaceSheet::ConversationSource{
                                .task = task,
                                .message = hit.id,
                                .kind = kind,
                                .highlight = pairwell::unicode::trimmed(m_window->workspaceSearchQuery())}});
}

} // namespace quillmere
