#include "model/MoveDecisions.h"
#include "model/WorkspaceModel.h"
#include "service/records/Responses.h"
#include "service/records/WorkspaceSearchResults.h"
#include "ui/theme/core/QuillmereReviewMilestone.h"

#include <QSettings>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quillmere {

namespace {
const QString kBoardOptionsKey = QStringLiteral("BoardOptions");

// Task links spell a task's UUID in lower case; the service writes it in upper
// case. Both name the same task.
bool sameIdIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
} // namespace

bool WorkspaceModel::refuseWhileDirty()
{
    if (!m_draftDirty)
        return false;
    setBanner(kUnsavedChanges);
    return true;
}

// Re-selecting the task being edited is always allowed.
bool WorkspaceModel::refuseLeavingWhileDirty(const std::string &taskId)
{
    return m_selection != taskId && refuseWhileDirty();
}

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
    if (refuseWhileDirty() || !m_workspace)
        return;
    if (status == WorkStatus::sent && m_workspace->agentConnectionReady != true)
        return;
    setSheet(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = status}});
}

std::optional<std::string> WorkspaceModel::selectedBoard() const
{
    return m_workspace ? std::optional(m_workspace->selectedBoard) : std::nullopt;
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
    if (!m_workspace) {
        m_pendingTaskLink = link;
        return;
    }
    const WorkItem *found = nullptr;
    for (const WorkItem &t : tasks()) {
        if (!t.deleted && sameIdIgnoringCase(t.id, link.taskId)) {
            found = &t;
            break;
        }
    }
    if (!found) {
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
                                .highlight = QString::fromStdString(m_workspaceSearchQuery).trimmed().toStdString()}});
}

// View options.

void WorkspaceModel::loadOptions()
{
    if (!m_defaults)
        return;
    const QVariant stored = m_defaults->value(kBoardOptionsKey);
    if (!stored.isValid())
        return;
    const QByteArray bytes = stored.toByteArray();
    if (auto map = decodeViewOptionsMap(std::string_view(bytes.constData(), bytes.size())))
        setOptions(std::move(*map));
}

void WorkspaceModel::saveOptions()
{
    if (!m_defaults)
        return;
    m_defaults->setValue(kBoardOptionsKey, QByteArray::fromStdString(encodeViewOptionsMap(m_options)));
}

void WorkspaceModel::updateOptions(const std::function<void(ViewOptions &)> &change)
{
    change(m_options[m_page.storageKey()]);
    emit optionsChanged();
    saveOptions();
}

std::optional<Priority> WorkspaceModel::priority() const
{
    return effectiveViewOptions(m_options, m_page.storageKey()).priority;
}

void WorkspaceModel::setPriority(std::optional<Priority> priority)
{
    updateOptions([priority](ViewOptions &o) { o.priority = priority; });
}

BoardSort WorkspaceModel::sort() const
{
    return effectiveViewOptions(m_options, m_page.storageKey()).sort;
}

void WorkspaceModel::setSort(BoardSort sort)
{
    updateOptions([sort](ViewOptions &o) { o.sort = std::string(json::textOf(sort)); });
}

pairwell::DoneOrder WorkspaceModel::doneOrder() const
{
    return effectiveViewOptions(m_options, m_page.storageKey()).doneOrder;
}

void WorkspaceModel::setDoneOrder(pairwell::DoneOrder order)
{
    updateOptions([order](ViewOptions &o) { o.doneOrder = order; });
}

BoardColumns WorkspaceModel::columns() const
{
    return BoardColumns(m_workspace ? &*m_workspace : nullptr, m_page,
                        effectiveViewOptions(m_options, m_page.storageKey()), m_search);
}

std::vector<const WorkItem *> WorkspaceModel::column(WorkStatus status, bool filtered,
                                                     std::optional<BoardSort> sorting) const
{
    return columns().column(status, filtered, sorting);
}

bool WorkspaceModel::matches(const WorkItem &task, bool filterPriority) const
{
    return columns().matches(task, filterPriority);
}

std::vector<const WorkItem *> WorkspaceModel::recentTasks() const
{
    return columns().recentTasks();
}

// Moves and drops.

void WorkspaceModel::move(const WorkItem &task, WorkStatus status, std::optional<std::string> board,
                          std::optional<std::string> anchor, bool before)
{
    if (refuseWhileDirty())
        return;
    if (anchor == task.id)
        return;
    perform([self = QPointer<WorkspaceModel>(this), task, status, board, anchor, before]() -> QCoro::Task<> {
        if (self)
            co_await self->runMove(task, status, board, anchor, before);
    });
}

QCoro::Task<> WorkspaceModel::runMove(WorkItem task, WorkStatus status, std::optional<std::string> board,
                                      std::optional<std::string> anchor, bool before)
{
    QPointer<WorkspaceModel> self(this);
    json::Value input = moveTaskInput(task, status, board, anchor, before);
    if (status == WorkStatus::sent && task.status != WorkStatus::sent) {
        requireAgentConnection();
        stageSend("move_task", input, task.title);
    } else {
        addRequestKey(input);
        std::optional<ServiceFailure> refused;
        try {
            std::string name = "move_task";
            co_await mutate(name, input);
        } catch (const ServiceFailure &failure) {
            if (!isAgentSetupCode(failure.code))
                throw;
            refused = failure;
        }
        if (!self)
            co_return;
        if (refused)
            self->stageAgentFallback(*refused, "move_task", input, task.title);
    }
    if (status == WorkStatus::done && task.status != WorkStatus::done)
        self->m_reviewMilestone->recordActivity();
    if (board && self->m_page.isBoard() && (!self->board() || self->board()->id != *board) && !self->m_pendingSend)
        self->navigate(WorkspacePage::board(*board));
}

// A refusal for want of an agent becomes a staged send; when nothing can be
// staged (no agent connection) the service's message is shown instead of
// being dropped.
void WorkspaceModel::stageAgentFallback(const ServiceFailure &failure, std::string name, json::Value input,
                                        const std::string &title)
{
    if (!(m_workspace && m_workspace->agentConnectionReady == true)) {
        show(failure);
        return;
    }
    stageSend(std::move(name), std::move(input), title);
}

bool WorkspaceModel::drop(const std::string &taskId, WorkStatus status, std::optional<std::string> anchor, bool before)
{
    const DropContext context{
        .workspace = m_workspace ? &*m_workspace : nullptr,
        .page = m_page,
        .options = effectiveViewOptions(m_options, m_page.storageKey()),
        .draftDirty = m_draftDirty,
    };
    DropDecision decision = decideDrop(context, taskId, status, anchor, before);
    if (const auto *refused = std::get_if<DropRefused>(&decision)) {
        if (refused->unsavedChanges)
            setBanner(kUnsavedChanges);
        return false;
    }
    if (auto *m = std::get_if<DropMove>(&decision)) {
        move(m->task, m->status, std::nullopt, m->anchor, m->before);
        return true;
    }
    auto &r = std::get<DropReorder>(decision);
    if (r.stage) {
        stageSend(r.name, std::move(r.input), r.task.title);
        return true;
    }
    perform([self = QPointer<WorkspaceModel>(this), r]() -> QCoro::Task<> {
        if (self)
            co_await self->runReorder(r.name, r.input, r.task, r.status, r.fromSortedColumn);
    });
    return true;
}

QCoro::Task<> WorkspaceModel::runReorder(std::string name, json::Value input, WorkItem task, WorkStatus status,
                                         bool fromSortedColumn)
{
    QPointer<WorkspaceModel> self(this);
    std::optional<ServiceFailure> refused;
    try {
        co_await mutate(name, input);
    } catch (const ServiceFailure &failure) {
        if (!isAgentSetupCode(failure.code))
            throw;
        refused = failure;
    }
    if (!self)
        co_return;
    if (refused) {
        self->stageAgentFallback(*refused, "move_task", fallbackMoveInput(task, status), task.title);
        co_return;
    }
    if (status == WorkStatus::done && task.status != WorkStatus::done)
        self->m_reviewMilestone->recordActivity();
    if (fromSortedColumn) {
        self->updateOptions([](ViewOptions &o) { o.sort = std::string(json::textOf(BoardSort::manual)); });
        self->setBanner("Manual order saved");
    }
}

} // namespace quillmere
