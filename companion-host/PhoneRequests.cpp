#include "companion-host/PhoneRequests.h"

#include "pairwell/json/Base64.h"
#include "service/Service.h"
#include "service/records/Agent.h"
#include "service/records/OperationNames.h"
#include "service/records/Workspace.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>

namespace quillmere::companion {

using pairwell::PhoneReceipt;
using pairwell::PhoneRequest;
using Value = pairwell::json::Value;

MutationRevision decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<MutationRevision>)
{
    if (!v.is_object())
        throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::WrongType, p.text(), "expected an object");
    const auto revision = v.find("revision");
    if (revision == v.end())
        throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::Missing,
                                          pairwell::json::Path(p, "revision").text(), "missing");
    MutationRevision reply;
    reply.revision = pairwell::json::decodeAs<std::int64_t>(*revision, pairwell::json::Path(p, "revision"));
    if (const auto task = v.find("task"); task != v.end() && !task->is_null()) {
        const pairwell::json::Path at(p, "task");
        if (!task->is_object() || !task->contains("id"))
            throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::Missing, at.text(), "id");
        reply.taskID = pairwell::json::decodeAs<std::string>(task->at("id"), pairwell::json::Path(at, "id"));
    }
    return reply;
}

namespace {

namespace op = operation;

constexpr std::array<std::string_view, 1> kReadRejected{"NOT_FOUND"};
constexpr std::array<std::string_view, 7> kHandoffRejected{
    "NOT_FOUND", "HANDOFF_UNAVAILABLE", "CONFLICT", "STALE_RUN", "INVALID_STATE", "TOOL_UNAVAILABLE", "MCP_DISABLED"};
constexpr std::array<std::string_view, 3> kMutationWaiting{"AGENT_SETUP_REQUIRED", "AGENT_NOT_INSTALLED",
                                                           "MCP_DISABLED"};
constexpr std::array<std::string_view, 9> kMutationRejected{
    "CONFLICT",         "NOT_FOUND", "IN_TRASH",  "INVALID_ARGUMENT",         "INVALID_STATE",
    "EMPTY_COMMENT",    "WITHDRAWN", "AGENT_ALREADY_RUNNING", "COMPLETION_PROOF_REQUIRED"};

template <std::size_t N> bool listed(const std::array<std::string_view, N> &codes, const std::string &code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

PhoneReceipt receipt(const PhoneRequest &request, PhoneReceipt::Outcome outcome)
{
    PhoneReceipt r;
    r.requestID = request.id;
    r.outcome = outcome;
    return r;
}

PhoneReceipt withMessage(PhoneReceipt r, std::string message)
{
    r.message = std::move(message);
    return r;
}

// The `rejected` receipt of a failure whose code is listed; none for one
// that is thrown on.
template <std::size_t N>
std::optional<PhoneReceipt> rejection(const PhoneRequest &request, const ServiceFailure &f,
                                      const std::array<std::string_view, N> &rejected)
{
    if (!listed(rejected, f.code))
        return std::nullopt;
    return withMessage(receipt(request, PhoneReceipt::Outcome::rejected), f.message);
}

std::string text(pairwell::PhoneAgent agent)
{
    return std::string(pairwell::json::textOf(agent));
}

// Sets `key` only when the optional holds a value.
template <class T> void optionally(Value &input, const char *key, const std::optional<T> &value)
{
    if (value)
        input[key] = pairwell::json::encode(*value);
}
void optionally(Value &input, const char *key, const std::optional<std::string> &value)
{
    if (value)
        input[key] = *value;
}
void optionally(Value &input, const char *key, const std::optional<std::int64_t> &value)
{
    if (value)
        input[key] = *value;
}

std::string lowerUuid(const pairwell::Uuid &id)
{
    std::string t = id.text();
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return t;
}

// A mutation: the receipt its reply or its listed failure makes. Unlisted
// failures are thrown on.
QCoro::Task<PhoneReceipt> mutate(const PhoneRequest &request, Service &service, op::Name name, Value input,
                                 bool reportsCreatedTask = false)
{
    std::exception_ptr failure;
    try {
        const MutationRevision reply = co_await service.call<MutationRevision>(std::string(name.text()), input);
        PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
        r.revision = reply.revision;
        if (reportsCreatedTask)
            r.createdTaskID = reply.taskID;
        co_return r;
    } catch (const ServiceFailure &f) {
        if (listed(kMutationWaiting, f.code))
            co_return withMessage(receipt(request, PhoneReceipt::Outcome::waiting), f.message);
        if (auto r = rejection(request, f, kMutationRejected))
            co_return std::move(*r);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

template <class Page>
QCoro::Task<PhoneReceipt> readPage(const PhoneRequest &request, Service &service, op::Name name, Value input,
                                   std::optional<Page> PhoneReceipt::*field)
{
    std::exception_ptr failure;
    try {
        Page page = co_await service.call<Page>(std::string(name.text()), input);
        PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
        r.revision = page.revision;
        r.*field = std::move(page);
        co_return r;
    } catch (const ServiceFailure &f) {
        if (auto r = rejection(request, f, kReadRejected))
            co_return std::move(*r);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

struct ChangesReply
{
    bool repository = false;
    std::optional<std::string> base;
    std::vector<pairwell::TaskChangeFile> files;
    std::string diff;
    bool truncated = false;
    std::optional<std::string> runId;
    std::optional<std::int64_t> unlisted;
};

ChangesReply decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<ChangesReply>)
{
    using pairwell::json::decodeAs;
    using pairwell::json::Path;
    if (!v.is_object())
        throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::WrongType, p.text(), "expected an object");
    const auto need = [&](const char *key) -> const Value & {
        if (!v.contains(key))
            throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::Missing, Path(p, key).text(),
                                              "missing");
        return v.at(key);
    };
    ChangesReply reply;
    reply.repository = decodeAs<bool>(need("repository"), Path(p, "repository"));
    if (const auto it = v.find("base"); it != v.end() && !it->is_null())
        reply.base = decodeAs<std::string>(*it, Path(p, "base"));
    reply.files = decodeAs<std::vector<pairwell::TaskChangeFile>>(need("files"), Path(p, "files"));
    reply.diff = decodeAs<std::string>(need("diff"), Path(p, "diff"));
    reply.truncated = decodeAs<bool>(need("truncated"), Path(p, "truncated"));
    if (const auto it = v.find("runId"); it != v.end() && !it->is_null())
        reply.runId = decodeAs<std::string>(*it, Path(p, "runId"));
    if (const auto it = v.find("unlisted"); it != v.end() && !it->is_null())
        reply.unlisted = decodeAs<std::int64_t>(*it, Path(p, "unlisted"));
    return reply;
}

struct HandoffReply
{
    std::string state;
};

HandoffReply decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<HandoffReply>)
{
    if (!v.is_object() || !v.contains("state"))
        throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::Missing, p.text(), "state");
    return {pairwell::json::decodeAs<std::string>(v.at("state"), pairwell::json::Path(p, "state"))};
}

// Send and complete move a task by hand: refused at once for a task that is
// no longer where a manual move may start.
QCoro::Task<PhoneReceipt> move(const PhoneRequest &request, Service &service, const std::string &taskID,
                               std::int64_t revision, Value input)
{
    const Workspace workspace = co_await service.call<Workspace>(std::string(op::snapshot.text()));
    const auto task = std::find_if(workspace.tasks.begin(), workspace.tasks.end(), [&](const WorkItem &t) {
        return t.id == taskID && t.revision == revision;
    });
    if (task != workspace.tasks.end()
        && (task->deleted || workspace.agentAssignments.contains(task->id)
            || (task->status != WorkStatus::todo && task->status != WorkStatus::working)))
        co_return withMessage(receipt(request, PhoneReceipt::Outcome::rejected), kNotOpenForManualChanges);
    co_return co_await mutate(request, service, op::moveTask, std::move(input));
}

Value withKey(const PhoneRequest &request, Value input)
{
    input["requestKey"] = request.requestKey();
    return input;
}


QCoro::Task<PhoneReceipt> loadChanges(const PhoneRequest &request, Service &service, Value input, std::string taskID,
                                      pairwell::Timestamp now)
{
    std::exception_ptr failure;
    try {
        const ChangesReply reply = co_await service.call<ChangesReply>(std::string(op::taskChanges.text()), input);
        if (!reply.repository)
            co_return withMessage(receipt(request, PhoneReceipt::Outcome::rejected), kChangesNeedGit);
        PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
        r.revision = 0;
        r.changes = pairwell::TaskChangesRecord::make(taskID, reply.runId.value_or(std::string()), reply.base,
                                                      reply.files, reply.diff, reply.truncated, now);
        r.changes->unlisted = reply.unlisted;
        co_return r;
    } catch (const ServiceFailure &f) {
        if (auto r = rejection(request, f, kReadRejected))
            co_return std::move(*r);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<PhoneReceipt> handOff(const PhoneRequest &request, Service &service, Value input)
{
    std::exception_ptr failure;
    try {
        const HandoffReply reply = co_await service.call<HandoffReply>(std::string(op::phoneHandoff.text()), input);
        if (reply.state == "stopping")
            co_return withMessage(receipt(request, PhoneReceipt::Outcome::waiting), kStoppingCurrentAgent);
        const Workspace workspace = co_await service.call<Workspace>(std::string(op::snapshot.text()));
        PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
        r.revision = workspace.revision;
        co_return r;
    } catch (const ServiceFailure &f) {
        if (auto r = rejection(request, f, kHandoffRejected))
            co_return std::move(*r);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

} // namespace

namespace {

// What one request turns into; built outside the coroutine, which only
// awaits.
struct Plan
{
    enum class Kind { mutation, created, activity, history, move, comment, changes, handoff };
    Kind kind = Kind::mutation;
    op::Name name = op::snapshot;
    Value input;
    std::string taskID;
    std::int64_t revision = 0;
};

Plan mutation(op::Name name, Value input, Plan::Kind kind = Plan::Kind::mutation)
{
    return {.kind = kind, .name = name, .input = std::move(input), .taskID = {}, .revision = 0};
}

Plan plan(const PhoneRequest &request)
{
    using namespace pairwell;
    using Kind = Plan::Kind;
    const auto key = [&](Value input) { return withKey(request, std::move(input)); };

    if (auto *a = std::get_if<PhoneRequest::LoadActivity>(&request.action)) {
        Value in{{"taskId", a->taskID}, {"limit", 20}};
        optionally(in, "beforeSequence", a->beforeSequence);
        return mutation(op::phoneActivity, std::move(in), Kind::activity);
    }
    if (auto *a = std::get_if<PhoneRequest::LoadCommentActivity>(&request.action)) {
        Value in{{"taskId", a->taskID}, {"commentId", a->commentID}, {"limit", 20}};
        optionally(in, "beforeSequence", a->beforeSequence);
        return mutation(op::phoneActivity, std::move(in), Kind::activity);
    }
    if (auto *a = std::get_if<PhoneRequest::LoadHistory>(&request.action)) {
        Value in{{"id", a->taskID}, {"limit", 20}};
        optionally(in, "beforeVersion", a->beforeVersion);
        return mutation(op::getTaskHistory, std::move(in), Kind::history);
    }
    if (auto *a = std::get_if<PhoneRequest::RestoreRevision>(&request.action))
        // The service reads "historyID", as the computer's own restore sends it.
        return mutation(op::restoreTaskRevision,
                        key({{"id", a->taskID}, {"historyID", a->historyID}, {"expectedRevision", a->revision}}));
    if (auto *a = std::get_if<PhoneRequest::CreateProject>(&request.action))
        return mutation(op::createBoard, key({{"name", a->name}}));
    if (auto *a = std::get_if<PhoneRequest::SavePlan>(&request.action))
        return mutation(op::setTaskPlan,
                        key({{"id", a->taskID}, {"expectedMarkdown", a->expectedMarkdown}, {"markdown", a->markdown}}));
    if (auto *a = std::get_if<PhoneRequest::AttachFile>(&request.action))
        return mutation(op::attachTaskFile, key({{"taskId", a->taskID},
                                                 {"name", a->file.name},
                                                 {"contentType", a->file.contentType},
                                                 {"base64", json::base64Encode(a->file.bytes)}}));
    if (auto *a = std::get_if<PhoneRequest::OrganizeTask>(&request.action))
        return mutation(op::organizeTask, key({{"id", a->taskID}, {"destination", json::textOf(a->destination)}}));
    if (auto *a = std::get_if<PhoneRequest::Create>(&request.action)) {
        Value in = key({{"boardId", a->projectID}});
        optionally(in, "newProjectName", a->newProjectName);
        in["title"] = a->title;
        in["notes"] = a->notes;
        optionally(in, "planMarkdown", a->planMarkdown);
        optionally(in, "issueType", a->issueType);
        optionally(in, "definitionOfDone", a->definitionOfDone);
        in["priority"] = json::textOf(a->priority);
        in["status"] = a->sendToAgent ? "Sent to agent" : "To do";
        optionally(in, "agent", a->agent);
        optionally(in, "model", a->model);
        optionally(in, "dispatchComment", a->dispatchComment);
        return mutation(a->newProjectName ? op::captureTask : op::createTask, std::move(in), Kind::created);
    }
    if (auto *a = std::get_if<PhoneRequest::Send>(&request.action)) {
        Value in = key({{"id", a->taskID}, {"expectedRevision", a->revision}, {"status", "Sent to agent"}});
        optionally(in, "agent", a->agent);
        return {.kind = Kind::move, .name = op::moveTask, .input = std::move(in), .taskID = a->taskID,
                .revision = a->revision};
    }
    if (auto *a = std::get_if<PhoneRequest::Complete>(&request.action))
        return {.kind = Kind::move,
                .name = op::moveTask,
                .input = key({{"id", a->taskID}, {"expectedRevision", a->revision}, {"status", "Done"}}),
                .taskID = a->taskID,
                .revision = a->revision};
    if (auto *a = std::get_if<PhoneRequest::Comment>(&request.action))
        // notifyAgent is filled in once the connection's state is known.
        return mutation(op::addUserComment,
                        key({{"taskId", a->taskID}, {"text", a->text}, {"clientId", lowerUuid(request.id)}}),
                        Kind::comment);
    if (auto *a = std::get_if<PhoneRequest::WithdrawComment>(&request.action))
        return mutation(op::withdrawRevisionRequest, key({{"taskId", a->taskID}, {"id", a->commentID}}));
    if (auto *a = std::get_if<PhoneRequest::EditNotes>(&request.action))
        return mutation(op::updateTask,
                        key({{"id", a->taskID}, {"expectedRevision", a->revision}, {"notes", a->notes}}));
    if (auto *a = std::get_if<PhoneRequest::EditField>(&request.action)) {
        Value in = key({{"id", a->taskID}, {"expectedRevision", a->revision}});
        op::Name name = op::updateTask;
        std::visit(
            [&](const auto &change) {
                using C = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::Project>) {
                    name = op::moveTask;
                    in["boardId"] = change.projectID;
                } else if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::Status>) {
                    name = op::moveTask;
                    in["status"] = json::textOf(change.status);
                    optionally(in, "agent", change.agent);
                    optionally(in, "model", change.model);
                    optionally(in, "dispatchComment", change.dispatchComment);
                } else if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::Priority>) {
                    in["priority"] = json::textOf(change.priority);
                } else if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::IssueTypeChange>) {
                    in["issueType"] = json::textOf(change.issueType);
                } else if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::DueDate>) {
                    in["dueDate"] = change.dueDate ? Value(*change.dueDate) : Value(nullptr);
                } else if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::Title>) {
                    in["title"] = change.title;
                } else if constexpr (std::is_same_v<C, PhoneTaskFieldEdit::Notes>) {
                    in["notes"] = change.notes;
                } else {
                    in["definitionOfDone"] = change.definitionOfDone;
                }
            },
            a->edit.change);
        return mutation(name, std::move(in));
    }
    if (auto *a = std::get_if<PhoneRequest::SetField>(&request.action)) {
        const auto value = a->edit.value();
        Value in = key({{"id", a->taskID}, {"field", json::textOf(a->edit.field())}});
        in["value"] = value ? Value(*value) : Value(nullptr);
        in["expectedValue"] = a->expected ? Value(*a->expected) : Value(nullptr);
        if (const auto *status = std::get_if<PhoneTaskFieldEdit::Status>(&a->edit.change)) {
            optionally(in, "agent", status->agent);
            optionally(in, "model", status->model);
            optionally(in, "dispatchComment", status->dispatchComment);
        }
        return mutation(op::setTaskField, std::move(in));
    }
    if (auto *a = std::get_if<PhoneRequest::ForceComplete>(&request.action))
        return mutation(op::forceCompleteTask, key({{"id", a->taskID}}));
    if (auto *a = std::get_if<PhoneRequest::RemoveArchived>(&request.action))
        return mutation(a->permanently ? op::deleteArchivedTask : op::trashTask,
                        key({{"id", a->taskID}, {"expectedRevision", a->revision}}));
    if (auto *a = std::get_if<PhoneRequest::RestoreTrashed>(&request.action))
        return mutation(op::restoreTask, key({{"id", a->taskID}, {"expectedRevision", a->revision}}));
    if (auto *a = std::get_if<PhoneRequest::EmptyTrash>(&request.action))
        return mutation(op::emptyTrash, key({{"expectedRevision", a->revision}}));
    if (auto *a = std::get_if<PhoneRequest::ManageArchive>(&request.action))
        return mutation(op::manageArchivedTasks,
                        key({{"taskIds", a->taskIDs}, {"expectedRevision", a->revision}, {"permanently", a->permanently}}));
    if (auto *a = std::get_if<PhoneRequest::ReorderTask>(&request.action))
        return mutation(op::reorderTask, key({{"id", a->taskID},
                                                       {"boardId", a->projectID},
                                                       {"status", json::textOf(a->status)},
                                                       {"anchorId", a->anchorID},
                                                       {"before", a->before}}));
    if (auto *a = std::get_if<PhoneRequest::LoadChanges>(&request.action))
        return {.kind = Kind::changes, .name = op::taskChanges, .input = Value{{"task", a->taskID}},
                .taskID = a->taskID, .revision = 0};
    const auto &handOff = std::get<PhoneRequest::HandOff>(request.action);
    Value in{{"taskId", handOff.taskID}, {"agent", text(handOff.agent)}};
    in["requestKey"] = request.requestKey();
    optionally(in, "model", handOff.model);
    optionally(in, "note", handOff.note);
    return mutation(op::phoneHandoff, std::move(in), Kind::handoff);
}

} // namespace

QCoro::Task<PhoneReceipt> apply(PhoneRequest request, Service &service, pairwell::Timestamp now)
{
    using Kind = Plan::Kind;
    Plan p = plan(request);
    switch (p.kind) {
    case Kind::mutation:
        co_return co_await mutate(request, service, p.name, std::move(p.input));
    case Kind::created:
        co_return co_await mutate(request, service, p.name, std::move(p.input), true);
    case Kind::activity:
        co_return co_await readPage<pairwell::TaskActivityPage>(request, service, p.name, std::move(p.input),
                                                                &PhoneReceipt::activity);
    case Kind::history:
        co_return co_await readPage<pairwell::TaskHistoryPage>(request, service, p.name, std::move(p.input),
                                                               &PhoneReceipt::history);
    case Kind::move:
        co_return co_await move(request, service, p.taskID, p.revision, std::move(p.input));
    case Kind::comment: {
        const Connection connection = co_await service.call<Connection>(std::string(op::connectionStatus.text()));
        p.input["notifyAgent"] = connection.enabled && connection.running;
        co_return co_await mutate(request, service, p.name, std::move(p.input));
    }
    case Kind::changes:
        co_return co_await loadChanges(request, service, std::move(p.input), p.taskID, now);
    case Kind::handoff:
        co_return co_await handOff(request, service, std::move(p.input));
    }
    throw std::logic_error("unhandled request");
}

} // namespace quillmere::companion
