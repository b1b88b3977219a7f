#include "model/TaskAssistant.h"

#include "model/HistoryFile.h"
#include "model/WorkspaceStore.h"
#include "pairwell/json/Write.h"
#include "pairwell/markdown/MarkdownText.h"
#include "platform/ondevice/OnDeviceModel.h"
#include "service/ServiceFailure.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

#include <map>

namespace quillmere {

namespace json = pairwell::json;

namespace {

// Far more than 200 entries of the longest texts.
constexpr qint64 kHistoryFileLimit = 64 * 1024 * 1024;

std::optional<std::vector<AssistantEntry>> readHistory(const QByteArray &bytes)
{
    const std::optional<json::Value> value =
        json::tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!value || !value->is_array())
        return std::nullopt;
    try {
        return json::decodeAs<std::vector<AssistantEntry>>(*value);
    } catch (const pairwell::Error &) {
        return std::nullopt;
    }
}

// The operation that carries out a checked action on the task as it is now
// ("move_task" with its own request key).
ops::Mutate operationFor(const PlannedAction &action, const WorkItem &task)
{
    switch (action.kind) {
    case PlannedKind::move:
        return ops::moveTask(task, *action.status);
    case PlannedKind::priority: {
        ops::TaskChanges changes;
        changes.priority = action.priority;
        return ops::updateTaskQuietly(task.id, task.revision, changes);
    }
    case PlannedKind::complete:
        return ops::forceCompleteTask(task.id);
    case PlannedKind::setPlan:
        return ops::setTaskPlan(task.id, task.planMarkdown.value_or(""), *action.plan);
    case PlannedKind::archive:
        return ops::organizeTask(task.id, "archive");
    case PlannedKind::trash:
        return ops::organizeTask(task.id, "trash");
    case PlannedKind::restore:
        break;
    }
    return ops::organizeTask(task.id, "active");
}

const WorkItem *confirmedTask(const Workspace &workspace, const std::string &id)
{
    for (const WorkItem &task : workspace.tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

} // namespace

TaskAssistant::TaskAssistant(QString profile, WorkspaceStore &store, std::shared_ptr<ondevice::OnDeviceModel> onDevice,
                             QObject *parent)
    : QObject(parent), m_historyPath(QDir(profile).filePath(QStringLiteral("on-device-chat-history.json"))),
      m_store(store), m_onDevice(std::move(onDevice))
{
    load();
}

TaskAssistant::~TaskAssistant()
{
    cancel();
}

void TaskAssistant::load()
{
    m_entries = loadHistory<AssistantEntry>(m_historyPath, kHistoryFileLimit, kHistoryLimit, readHistory);
}

void TaskAssistant::save()
{
    writeHistoryFile(m_historyPath, json::write(json::toValue(m_entries)));
}

void TaskAssistant::add(AssistantEntry::Role role, std::string text)
{
    m_entries.push_back({.role = role,
                         .text = std::move(text),
                         .time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()});
    keepNewest(m_entries, kHistoryLimit);
    save();
    emit changed();
}

void TaskAssistant::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

void TaskAssistant::cancel()
{
    if (const auto running = std::exchange(m_running, nullptr))
        running->cancel();
}

void TaskAssistant::discardProposal()
{
    m_proposal.clear();
    emit changed();
}

void TaskAssistant::clearHistory()
{
    m_entries.clear();
    m_proposal.clear();
    save();
    emit changed();
}

QCoro::Task<> TaskAssistant::send(std::string request, std::optional<std::string> projectShown)
{
    request = pairwell::mdtext::trimmed(request);
    if (m_busy || request.empty() || QString::fromStdString(request).size() > kRequestLimit)
        co_return;
    QPointer<TaskAssistant> self(this);
    m_proposal.clear();
    add(AssistantEntry::Role::user, request);
    setBusy(true);

    // Held for the request: the model outlives an assistant closed mid-way.
    const std::shared_ptr<ondevice::OnDeviceModel> onDevice = m_onDevice;
    const auto cancellation = std::make_shared<ondevice::Cancellation>();
    m_running = cancellation;
    std::string reply;
    try {
        if (const auto reason = ondevice::unavailableReason(onDevice->availability()))
            throw ondevice::UnavailableError(*reason);
        const std::unique_ptr<ondevice::OnDeviceSession> session = onDevice->makeSession(assistantInstructions());
        cancellation->watch([&session] { session->cancel(); });
        json::Value value;
        // Named, not temporaries in the co_await: see "g++ 12 and coroutines" in docs/architecture.md.
        const Workspace workspace = m_store.workspace().value_or(Workspace{});
        std::string prompt = assistantPrompt(request, workspace);
        ondevice::GenerationSchema schema = assistantSchema();
        try {
            value = co_await session->respond(std::move(prompt), std::move(schema));
        } catch (...) {
            cancellation->release();
            throw;
        }
        cancellation->release();
        cancellation->check();
        std::optional<AssistantAnswer> answer = readAssistantAnswer(value);
        if (!answer)
            throw ondevice::ModelFailedError();
        if (!self)
            co_return;
        reply = co_await self->carryOut(std::move(*answer), std::move(projectShown));
    } catch (const ondevice::CancelledError &) {
        reply = "Stopped.";
    } catch (...) {
        reply = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (self->m_running == cancellation)
        self->m_running.reset();
    self->add(AssistantEntry::Role::assistant, std::move(reply));
    self->setBusy(false);
}

QCoro::Task<std::string> TaskAssistant::carryOut(AssistantAnswer answer, std::optional<std::string> projectShown)
{
    QPointer<TaskAssistant> self(this);
    WorkspaceStore &store = m_store;
    const Workspace workspace = store.workspace().value_or(Workspace{});
    switch (answer.route) {
    case AssistantRoute::answer:
        co_return answer.reply;
    case AssistantRoute::newProject: {
        auto request = ops::createBoard(*answer.projectName);
        const BoardResponse created = co_await store.write<BoardResponse>(request.name, std::move(request.input));
        co_return "Created the project “" + created.board.name + "”.";
    }
    case AssistantRoute::newTask: {
        const DraftedTask &drafted = *answer.task;
        std::optional<std::string> boardId;
        std::optional<std::string> newProject;
        if (drafted.projectName) {
            for (const Board &board : workspace.boards)
                if (QString::fromStdString(board.name)
                        .compare(QString::fromStdString(*drafted.projectName), Qt::CaseInsensitive)
                    == 0)
                    boardId = board.id;
            if (!boardId)
                newProject = drafted.projectName;
        } else if (projectShown) {
            boardId = projectShown;
        } else if (!workspace.selectedBoard.empty()) {
            boardId = workspace.selectedBoard;
        } else if (!workspace.boards.empty()) {
            boardId = workspace.boards.front().id;
        }
        if (!boardId && !newProject)
            co_return std::string("Add a project first, then ask again.");
        const ops::NewTask task{.boardId = boardId.value_or(""),
                                .title = drafted.title,
                                .notes = drafted.notes,
                                .definitionOfDone = drafted.definitionOfDone.empty()
                                                        ? std::nullopt
                                                        : std::optional(drafted.definitionOfDone),
                                .status = WorkStatus::todo,
                                .priority = drafted.priority,
                                .issueType = drafted.issueType,
                                .planMarkdown = std::nullopt};
        auto request = newProject ? ops::captureTask(task, *newProject) : ops::createTask(task);
        const WorkItem created = co_await store.saveNewTask(std::move(request));
        co_return "Created the task “" + created.title + "”.";
    }
    case AssistantRoute::actions: {
        std::vector<CheckedAction> checked;
        for (const PlannedAction &action : answer.actions)
            checked.push_back(checkAction(action, workspace));
        if (self)
            self->m_proposal = std::move(checked);
        co_return answer.reply.empty() ? std::string("Review these changes, then confirm the ones to make.")
                                       : answer.reply;
    }
    }
    co_return answer.reply;
}

QCoro::Task<> TaskAssistant::confirm(std::vector<std::size_t> selected)
{
    if (m_busy || m_proposal.empty())
        co_return;
    QPointer<TaskAssistant> self(this);
    WorkspaceStore &store = m_store;
    std::vector<CheckedAction> chosen;
    for (std::size_t index : selected)
        if (index < m_proposal.size() && !m_proposal[index].refusal)
            chosen.push_back(m_proposal[index]);
    m_proposal.clear();
    setBusy(true);

    std::string report;
    // The revision each task reached through a change made here: a second
    // change of the same task builds on the first one, not on what the model
    // was shown, which the first change has made stale.
    std::map<std::string, std::int64_t> landed;
    for (const CheckedAction &planned : chosen) {
        // Checked again: the snapshot may have moved on while the list was shown.
        const Workspace workspace = store.workspace().value_or(Workspace{});
        PlannedAction action = planned.action;
        if (const auto it = landed.find(action.taskId); it != landed.end())
            action.revision = it->second;
        const CheckedAction now = checkAction(action, workspace);
        std::optional<std::string> refused = now.refusal;
        if (!refused) {
            try {
                ops::Mutate request = operationFor(now.action, *confirmedTask(workspace, now.action.taskId));
                co_await store.mutate(request.name, std::move(request.input));
                // The write has refreshed the snapshot; should that refresh
                // have failed, the old revision stays and the service answers
                // the next change with its conflict.
                const Workspace after = store.workspace().value_or(Workspace{});
                if (const WorkItem *written = confirmedTask(after, now.action.taskId))
                    landed[now.action.taskId] = written->revision;
            } catch (...) {
                refused = describeFailure(std::current_exception());
            }
        }
        if (!report.empty())
            report += "\n";
        report += refused ? "Not done: " + now.description + " — " + *refused : "Done: " + now.description;
    }
    if (!self)
        co_return;
    self->add(AssistantEntry::Role::assistant, report.empty() ? std::string("Nothing was changed.") : report);
    self->setBusy(false);
}

} // namespace quillmere

#include "moc_TaskAssistant.cpp"
