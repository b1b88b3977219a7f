#include "model/WorkspaceModel.h"
#include "service/Responses.h"
#include "service/records/Preview.h"
#include "service/records/Responses.h"
#include "ui/theme/core/QuillmereReviewMilestone.h"

namespace quillmere {

namespace {

const char *const kNoticeTitle = "Quillmere";
const char *const kAgentConnectionMessage = "Connect MCP in Settings on your computer to use agents.";

std::string trimmed(const std::string &text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

void WorkspaceModel::addRequestKey(json::Value &input)
{
    if (!input.is_object())
        input = json::Value::object();
    if (!input.contains("requestKey"))
        input["requestKey"] = "mac:" + pairwell::newUuidText();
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

QCoro::Task<> WorkspaceModel::mutate(std::string name, json::Value input)
{
    if (name == "create_task") {
        co_await saveNewTask(std::move(input));
        co_return;
    }
    co_await write<EmptyResponse>(std::move(name), std::move(input));
}

QCoro::Task<WorkItem> WorkspaceModel::saveNewTask(json::Value input, std::optional<std::string> newProjectName)
{
    QPointer<WorkspaceModel> self(this);
    addRequestKey(input);
    std::string name = "create_task";
    if (newProjectName) {
        input["newProjectName"] = *newProjectName;
        name = "capture_task";
    } else {
        input.erase("newProjectName");
    }
    ItemResponse reply = co_await m_service->call<ItemResponse>(std::move(name), std::move(input));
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
    std::string name = "set_preferences";
    co_await mutate(std::move(name), std::move(values));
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
    const auto *described = dynamic_cast<const pairwell::Error *>(&error);
    setNotice(Notice::make(kNoticeTitle, described ? described->description() : std::string(error.what())));
}

void WorkspaceModel::show(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        show(e);
    } catch (...) {
        setNotice(Notice::make(kNoticeTitle, ServiceFailure::kDisconnectedMessage));
    }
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
    json::Value input = {{"id", task.id}, {"expectedRevision", task.revision}};
    perform([self = QPointer<WorkspaceModel>(this), input]() -> QCoro::Task<> {
        if (!self)
            co_return;
        std::string name = "trash_task";
        const ItemResponse reply = co_await self->write<ItemResponse>(name, input);
        if (!self)
            co_return;
        self->setUndoTrash(reply.task);
        self->setBanner("Task moved to Trash");
    });
}

void WorkspaceModel::restore(const WorkItem &task)
{
    json::Value input = {{"id", task.id}, {"expectedRevision", task.revision}};
    perform([self = QPointer<WorkspaceModel>(this), input]() -> QCoro::Task<> {
        if (!self)
            co_return;
        std::string name = "restore_task";
        co_await self->mutate(name, input);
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

void WorkspaceModel::stageSend(std::string name, json::Value input, std::string title)
{
    if (!(m_workspace && m_workspace->agentConnectionReady == true))
        return;
    addRequestKey(input);
    setPendingSend(PendingSend{.name = std::move(name), .input = std::move(input), .title = std::move(title)});
    setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::send));
}

QCoro::Task<> WorkspaceModel::finishSend(std::optional<pairwell::PhoneAgent> agent, std::optional<std::string> model,
                                         std::string comment)
{
    QPointer<WorkspaceModel> self(this);
    requireAgentConnection();
    if (!m_pendingSend)
        co_return;
    PendingSend send = *m_pendingSend;
    json::Value &input = send.input;
    if (agent)
        input["agent"] = std::string(pairwell::json::textOf(*agent));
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
        std::string getName = "get_task";
        json::Value getInput = {{"id", *id}};
        const ItemResponse current = co_await m_service->call<ItemResponse>(getName, getInput);
        if (current.task.deleted)
            throw ServiceFailure("NOT_FOUND", "This task is in Trash.");
        input["expectedRevision"] = current.task.revision;
    }
    if (!self)
        co_return;
    co_await self->mutate(send.name, send.input);
    if (!self)
        co_return;
    self->setPendingSend(std::nullopt);
    self->setSheet(std::nullopt);
}

} // namespace quillmere
