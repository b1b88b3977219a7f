#include "model/WorkspaceModel.h"
#include "service/Responses.h"
#include "service/records/Preview.h"
#include "service/records/Responses.h"
#include "model/QuillmereReviewMilestone.h"

namespace quillmere {

namespace {

const char *const kAgentConnectionMessage = "Connect MCP in Settings on your computer to use agents.";

std::string trimmed(const std::string &text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

// Anything but an object is left for the Service to refuse as the bug it is;
// it used to be replaced by an empty object and sent as an empty write.
void WorkspaceModel::addRequestKey(json::Value &input)
{
    if (input.is_null())
        input = json::Value::object();
    if (input.is_object() && !input.contains("requestKey"))
        input["requestKey"] = ops::appRequestKey();
}

QCoro::Task<> WorkspaceModel::refreshAfterWrite()
{
    QPointer<WorkspaceModel> self(this);
    try {
        co_await refresh();
    } catch (const std::exception &) {
        // The service has applied the write: reporting it as failed would
        // invite a duplicate on retry. The coalesced refresh tries again, and
        // a service that is really gone shows through the connection state.
        if (self)
            self->scheduleRefresh();
    }
}

QCoro::Task<> WorkspaceModel::mutate(operation::Name name, json::Value input)
{
    if (name == operation::createTask) {
        co_await saveNewTask(std::move(input));
        co_return;
    }
    co_await write<EmptyResponse>(name, std::move(input));
}

QCoro::Task<WorkItem> WorkspaceModel::saveNewTask(json::Value input, std::optional<std::string> newProjectName)
{
    QPointer<WorkspaceModel> self(this);
    addRequestKey(input);
    operation::Name name = operation::createTask;
    if (newProjectName) {
        input["newProjectName"] = *newProjectName;
        name = operation::captureTask;
    } else if (input.is_object()) {
        input.erase("newProjectName");
    }
    ItemResponse reply = co_await m_service->call<ItemResponse>(std::string(name), std::move(input), ops::timeoutFor(name));
    if (self) {
        self->scheduleRefresh();
        self->m_reviewMilestone->recordActivity();
        self->setCreatedTask(reply.task);
    }
    co_return reply.task;
}

QCoro::Task<> WorkspaceModel::preferences(json::Value values)
{
    if (!m_workspace)
        co_return;
    values["expectedRevision"] = m_workspace->preferencesRevision;
    co_await send(ops::setPreferences(std::move(values)));
}

void WorkspaceModel::perform(std::function<QCoro::Task<>()> action)
{
    [](QPointer<WorkspaceModel> self, std::function<QCoro::Task<>()> action) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            co_await action();
        } catch (...) {
            error = std::current_exception();
        }
        if (error && self)
            self->show(error);
    }(QPointer<WorkspaceModel>(this), std::move(action));
}

void WorkspaceModel::show(const std::exception &error)
{
    setNotice(Notice::make(kNoticeTitle, describeFailure(error)));
}

void WorkspaceModel::show(std::exception_ptr error)
{
    setNotice(Notice::make(kNoticeTitle, describeFailure(error)));
}

QCoro::Task<std::optional<Connection>> WorkspaceModel::setConnection(bool enabled)
{
    QPointer<WorkspaceModel> self(this);
    std::optional<Connection> reply = co_await send(ops::setConnection(enabled));
    if (self)
        self->raiseConnectionSignal();
    co_return reply;
}

void WorkspaceModel::requireAgentConnection() const
{
    if (m_workspace && m_workspace->agentConnectionReady == true)
        return;
    throw ServiceFailure("MCP_DISABLED", kAgentConnectionMessage);
}

// Trash and restore.

void WorkspaceModel::trash(const WorkItem &task)
{
    if (refuseWhileDirty())
        return;
    perform([self = QPointer<WorkspaceModel>(this), request = ops::trashTask(task.id, task.revision)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const ItemResponse reply = co_await self->send(request);
        if (!self)
            co_return;
        self->setUndoTrash(reply.task);
        self->setBanner("Task moved to Trash");
    });
}

void WorkspaceModel::restore(const WorkItem &task)
{
    perform([self = QPointer<WorkspaceModel>(this), request = ops::restoreTask(task.id, task.revision)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->send(request);
        if (!self)
            co_return;
        self->setUndoTrash(std::nullopt);
        self->setBanner("Task restored");
    });
}

QCoro::Task<> WorkspaceModel::preview(std::string action, std::optional<std::string> path,
                                      std::optional<std::vector<std::string>> taskIds)
{
    co_await send(ops::previewDestructiveAction(action, path, taskIds));
}

void WorkspaceModel::openCreatedTask(const std::string &id)
{
    if (refuseWhileDirty())
        return;
    perform([self = QPointer<WorkspaceModel>(this), id]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->refresh();
        if (!self || self->refuseWhileDirty())
            co_return;
        if (self->m_createdTask && self->m_createdTask->id == id)
            self->setCreatedTask(std::nullopt);
        const WorkItem *task = self->liveTask(id);
        if (!task) {
            self->setBanner("This task is no longer available.");
            co_return;
        }
        const WorkItem copy = *task;
        self->navigate(WorkspacePage::board(copy.boardId));
        self->select(copy);
    });
}

// Sends staged behind the Send sheet.

void WorkspaceModel::stageSend(operation::Name name, json::Value input, std::string title)
{
    if (!(m_workspace && m_workspace->agentConnectionReady == true))
        return;
    addRequestKey(input);
    setPendingSend(PendingSend{.name = name, .input = std::move(input), .title = std::move(title)});
    setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::send));
}

QCoro::Task<> WorkspaceModel::finishSend(std::optional<pairwell::PhoneAgent> agent, std::optional<std::string> model,
                                         std::string comment)
{
    QPointer<WorkspaceModel> self(this);
    requireAgentConnection();
    if (!m_pendingSend)
        co_return;
    PendingSend staged = *m_pendingSend;
    json::Value &input = staged.input;
    if (agent)
        input["agent"] = std::string(pairwell::wireValue(*agent));
    else
        input.erase("agent");
    if (model)
        input["model"] = *model;
    else
        input.erase("model");
    if (const std::string note = trimmed(comment); !note.empty())
        input["dispatchComment"] = note;

    const auto id = input.find("id");
    if (id != input.end() && id->is_string()) {
        const ItemResponse current = co_await send(ops::getTask(id->get<std::string>()));
        if (current.task.deleted)
            throw ServiceFailure("NOT_FOUND", "This task is in Trash.");
        input["expectedRevision"] = current.task.revision;
    }
    if (!self)
        co_return;
    co_await self->mutate(staged.name, staged.input);
    if (!self)
        co_return;
    self->setPendingSend(std::nullopt);
    self->setSheet(std::nullopt);
}

} // namespace quillmere
