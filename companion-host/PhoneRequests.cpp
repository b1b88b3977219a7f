#include "companion-host/PhoneRequests.h"

#include "companion-host/Answering.h"
#include "pairwell/json/Base64.h"
#include "service/Service.h"
#include "service/ops/Operations.h"
#include "service/records/Agent.h"
#include "service/records/Handoff.h"
#include "service/records/TaskWork.h"
#include "service/records/Workspace.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quillmere::companion {

using pairwell::PhoneReceipt;
using pairwell::PhoneRequest;
using Value = pairwell::json::Value;

MutationRevision::Task decode(const Value &v, const pairwell::json::Path &p,
                              pairwell::json::Tag<MutationRevision::Task>)
{
    return pairwell::json::decodeFields<MutationRevision::Task>(v, p);
}

MutationRevision decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<MutationRevision>)
{
    return pairwell::json::decodeFields<MutationRevision>(v, p);
}

namespace {

namespace codes = error_code;

// What the phone's receipt table makes of a service failure's code; the
// codes that stop an agent until the user sets it up make a mutation wait.
constexpr std::array kReadRejected{codes::notFound};
constexpr std::array kHandoffRejected{codes::notFound,   codes::handoffUnavailable, codes::conflict,
                                      codes::staleRun,   codes::invalidState,       codes::toolUnavailable,
                                      codes::mcpDisabled};
constexpr std::array kMutationRejected{codes::conflict,
                                       codes::notFound,
                                       codes::inTrash,
                                       codes::invalidArgument,
                                       codes::invalidState,
                                       codes::emptyComment,
                                       codes::withdrawn,
                                       codes::agentAlreadyRunning,
                                       codes::completionProofRequired};

template <std::size_t N> bool listed(const std::array<codes::Code, N> &list, const std::string &code)
{
    return std::find(list.begin(), list.end(), std::string_view(code)) != list.end();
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
template <std::size_t N> auto rejecting(const PhoneRequest &request, const std::array<codes::Code, N> &rejected)
{
    return [&request, &rejected](const ServiceFailure &f) -> std::optional<PhoneReceipt> {
        if (!listed(rejected, f.code))
            return std::nullopt;
        return withMessage(receipt(request, PhoneReceipt::Outcome::rejected), f.message);
    };
}

QCoro::Task<PhoneReceipt> carryMutation(const PhoneRequest &request, Service &service, ops::Untyped<> call,
                                        bool reportsCreatedTask)
{
    const MutationRevision reply = co_await ops::callService<MutationRevision>(service, call);
    PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
    r.revision = reply.revision;
    if (reportsCreatedTask)
        r.createdTaskID = reply.task ? std::optional(reply.task->id) : std::nullopt;
    co_return r;
}

// A mutation: the receipt its reply or its listed failure makes. Unlisted
// failures are thrown on.
QCoro::Task<PhoneReceipt> mutate(const PhoneRequest &request, Service &service, ops::Untyped<> call,
                                 bool reportsCreatedTask = false)
{
    const auto rejected = rejecting(request, kMutationRejected);
    const auto answer = [&](const ServiceFailure &f) -> std::optional<PhoneReceipt> {
        if (codes::isAgentSetupCode(f.code))
            return withMessage(receipt(request, PhoneReceipt::Outcome::waiting), f.message);
        return rejected(f);
    };
    co_return co_await answering(carryMutation(request, service, std::move(call), reportsCreatedTask), answer);
}

template <class Page>
QCoro::Task<PhoneReceipt> carryRead(const PhoneRequest &request, Service &service, ops::Untyped<> call,
                                    std::optional<Page> PhoneReceipt::*field)
{
    Page page = co_await ops::callService<Page>(service, call);
    PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
    r.revision = page.revision;
    r.*field = std::move(page);
    co_return r;
}

template <class Page>
QCoro::Task<PhoneReceipt> readPage(const PhoneRequest &request, Service &service, ops::Untyped<> call,
                                   std::optional<Page> PhoneReceipt::*field)
{
    const auto rejected = rejecting(request, kReadRejected);
    co_return co_await answering(carryRead<Page>(request, service, std::move(call), field), rejected);
}

struct HandoffReply
{
    HandoffState state = HandoffState::started;
};

constexpr auto fieldsOf(pairwell::json::Tag<HandoffReply>)
{
    return std::tuple{pairwell::json::field("state", &HandoffReply::state)};
}

HandoffReply decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<HandoffReply>)
{
    return pairwell::json::decodeFields<HandoffReply>(v, p);
}

// Send and complete move a task by hand: refused at once for a task that is
// no longer where a manual move may start.
QCoro::Task<PhoneReceipt> move(const PhoneRequest &request, Service &service, const std::string &taskID,
                               std::int64_t revision, ops::Untyped<> call)
{
    const auto snapshot = ops::snapshot();
    const Workspace workspace = co_await ops::callService<Workspace>(service, snapshot);
    const auto task = std::find_if(workspace.tasks.begin(), workspace.tasks.end(), [&](const WorkItem &t) {
        return t.id == taskID && t.revision == revision;
    });
    if (task != workspace.tasks.end()
        && (task->deleted || workspace.agentAssignments.contains(task->id)
            || (task->status != WorkStatus::todo && task->status != WorkStatus::working)))
        co_return withMessage(receipt(request, PhoneReceipt::Outcome::rejected), kNotOpenForManualChanges);
    co_return co_await mutate(request, service, std::move(call));
}

// The phone's comment tells the agent only while its connection runs.
QCoro::Task<PhoneReceipt> comment(const PhoneRequest &request, Service &service,
                                  const PhoneRequest::Comment &phoneComment)
{
    const auto status = ops::connectionStatus();
    const Connection connection = co_await ops::callService<Connection>(service, status);
    const bool notifyAgent = connection.enabled && connection.running;
    auto call = ops::keyed(ops::phoneComment(phoneComment.taskID, phoneComment.text,
                                             request.revisionID().value_or(std::string()), notifyAgent),
                           request.requestKey());
    co_return co_await mutate(request, service, std::move(call));
}

QCoro::Task<PhoneReceipt> carryChanges(const PhoneRequest &request, Service &service, ops::Untyped<> call,
                                       std::string taskID, pairwell::Timestamp now)
{
    const TaskChangesResult reply = co_await ops::callService<TaskChangesResult>(service, call);
    if (!reply.repository)
        co_return withMessage(receipt(request, PhoneReceipt::Outcome::rejected), kChangesNeedGit);
    PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
    r.revision = 0;
    // The changes are the task folder's as it stands, whichever run made
    // them, so they name no run.
    r.changes = pairwell::TaskChangesRecord::make(taskID, std::string(), reply.base, reply.files, reply.diff,
                                                  reply.truncated, now);
    r.changes->unlisted = reply.unlisted;
    co_return r;
}

QCoro::Task<PhoneReceipt> loadChanges(const PhoneRequest &request, Service &service, ops::Untyped<> call,
                                      std::string taskID, pairwell::Timestamp now)
{
    const auto rejected = rejecting(request, kReadRejected);
    co_return co_await answering(carryChanges(request, service, std::move(call), std::move(taskID), now), rejected);
}

QCoro::Task<PhoneReceipt> carryHandOff(const PhoneRequest &request, Service &service, ops::Untyped<> call)
{
    const HandoffReply reply = co_await ops::callService<HandoffReply>(service, call);
    if (reply.state == HandoffState::stopping)
        co_return withMessage(receipt(request, PhoneReceipt::Outcome::waiting), kStoppingCurrentAgent);
    const auto snapshot = ops::snapshot();
    const Workspace workspace = co_await ops::callService<Workspace>(service, snapshot);
    PhoneReceipt r = receipt(request, PhoneReceipt::Outcome::applied);
    r.revision = workspace.revision;
    co_return r;
}

QCoro::Task<PhoneReceipt> handOff(const PhoneRequest &request, Service &service, ops::Untyped<> call)
{
    const auto rejected = rejecting(request, kHandoffRejected);
    co_return co_await answering(carryHandOff(request, service, std::move(call)), rejected);
}

// The service's word for one the phone spells alike.
template <class To, class From> To sameWord(From word)
{
    return *json::valueOf<To>(json::textOf(word));
}

// What one request turns into; built outside the coroutine, which only
// awaits.
struct Plan
{
    enum class Kind { mutation, created, activity, history, move, changes, handoff };
    Kind kind = Kind::mutation;
    ops::Untyped<> call;
    std::string taskID;
    std::int64_t revision = 0;
};

template <class R>
Plan planned(R request, Plan::Kind kind = Plan::Kind::mutation, std::string taskID = {}, std::int64_t revision = 0)
{
    return {.kind = kind,
            .call = {.name = request.name, .input = std::move(request.input)},
            .taskID = std::move(taskID),
            .revision = revision};
}

ops::NewTask newTask(const PhoneRequest::Create &create)
{
    return {.boardId = create.projectID,
            .title = create.title,
            .notes = create.notes,
            .definitionOfDone = create.definitionOfDone,
            .status = create.sendToAgent ? WorkStatus::sent : WorkStatus::todo,
            .priority = sameWord<Priority>(create.priority),
            .issueType = create.issueType,
            .planMarkdown = create.planMarkdown};
}

// An edit of one field: a move for the project or the status, else a change
// of that field alone.
Plan editPlan(const PhoneRequest::EditField &edit, const std::string &key)
{
    using E = pairwell::PhoneTaskFieldEdit;
    ops::PhoneMove moving{.boardId = {}, .status = {}, .send = {}};
    ops::TaskChanges changes{};
    bool moves = false;
    std::visit(
        [&](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, E::Project>) {
                moves = true;
                moving.boardId = c.projectID;
            } else if constexpr (std::is_same_v<C, E::Status>) {
                moves = true;
                moving.status = sameWord<WorkStatus>(c.status);
                moving.send = {.agent = c.agent, .model = c.model, .dispatchComment = c.dispatchComment};
            } else if constexpr (std::is_same_v<C, E::Priority>) {
                changes.priority = sameWord<Priority>(c.priority);
            } else if constexpr (std::is_same_v<C, E::IssueTypeChange>) {
                changes.issueType = c.issueType;
            } else if constexpr (std::is_same_v<C, E::DueDate>) {
                changes.dueDate = c.dueDate;
            } else if constexpr (std::is_same_v<C, E::Title>) {
                changes.title = c.title;
            } else if constexpr (std::is_same_v<C, E::Notes>) {
                changes.notes = c.notes;
            } else {
                changes.definitionOfDone = c.definitionOfDone;
            }
        },
        edit.edit.change);
    if (moves)
        return planned(ops::keyed(ops::phoneMoveTask(edit.taskID, edit.revision, moving), key));
    return planned(ops::keyed(ops::updateTask(edit.taskID, edit.revision, changes), key));
}

ops::TaskChanges notesChange(const std::string &notes)
{
    ops::TaskChanges changes{};
    changes.notes = notes;
    return changes;
}

ops::TaskFieldChange fieldChange(const PhoneRequest::SetField &set)
{
    ops::TaskFieldChange change{.field = std::string(json::textOf(set.edit.field())),
                                .value = set.edit.value(),
                                .expectedValue = set.expected,
                                .agent = {},
                                .model = {},
                                .dispatchComment = {}};
    if (const auto *status = std::get_if<pairwell::PhoneTaskFieldEdit::Status>(&set.edit.change)) {
        change.agent = status->agent;
        change.model = status->model;
        change.dispatchComment = status->dispatchComment;
    }
    return change;
}

Plan plan(const PhoneRequest &request)
{
    using Kind = Plan::Kind;
    using A = PhoneRequest;
    const std::string key = request.requestKey();
    const auto keyed = [&](auto call) { return ops::keyed(std::move(call), key); };
    return std::visit(
        [&](const auto &a) -> Plan {
            using C = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<C, A::LoadActivity>)
                return planned(ops::phoneActivity(a.taskID, a.beforeSequence), Kind::activity);
            else if constexpr (std::is_same_v<C, A::LoadCommentActivity>)
                return planned(ops::phoneActivity(a.taskID, a.beforeSequence, a.commentID), Kind::activity);
            else if constexpr (std::is_same_v<C, A::LoadHistory>)
                return planned(ops::getTaskHistory(a.taskID, a.beforeVersion), Kind::history);
            else if constexpr (std::is_same_v<C, A::RestoreRevision>)
                return planned(keyed(ops::restoreTaskRevision(a.taskID, a.historyID, a.revision)));
            else if constexpr (std::is_same_v<C, A::CreateProject>)
                return planned(keyed(ops::createBoard(a.name)));
            else if constexpr (std::is_same_v<C, A::SavePlan>)
                return planned(keyed(ops::setTaskPlan(a.taskID, a.expectedMarkdown, a.markdown)));
            else if constexpr (std::is_same_v<C, A::AttachFile>)
                return planned(keyed(
                    ops::attachTaskFile(a.taskID, a.file.name, a.file.contentType, json::base64Encode(a.file.bytes))));
            else if constexpr (std::is_same_v<C, A::OrganizeTask>)
                return planned(keyed(ops::organizeTask(a.taskID, std::string(json::textOf(a.destination)))));
            else if constexpr (std::is_same_v<C, A::Create>)
                return planned(
                    keyed(ops::phoneCreateTask(
                        {.task = newTask(a),
                         .newProjectName = a.newProjectName,
                         .send = {.agent = a.agent, .model = a.model, .dispatchComment = a.dispatchComment}})),
                    Kind::created);
            else if constexpr (std::is_same_v<C, A::Send>)
                return planned(
                    keyed(ops::phoneMoveTask(a.taskID, a.revision,
                                             {.boardId = {},
                                              .status = WorkStatus::sent,
                                              .send = {.agent = a.agent, .model = {}, .dispatchComment = {}}})),
                    Kind::move, a.taskID, a.revision);
            else if constexpr (std::is_same_v<C, A::Complete>)
                return planned(keyed(ops::phoneMoveTask(a.taskID, a.revision,
                                                        {.boardId = {}, .status = WorkStatus::done, .send = {}})),
                               Kind::move, a.taskID, a.revision);
            else if constexpr (std::is_same_v<C, A::Comment>)
                throw std::logic_error("a comment is carried out by `comment`");
            else if constexpr (std::is_same_v<C, A::WithdrawComment>)
                return planned(keyed(ops::withdrawRevisionRequest(a.taskID, a.commentID)));
            else if constexpr (std::is_same_v<C, A::EditNotes>)
                return planned(keyed(ops::updateTask(a.taskID, a.revision, notesChange(a.notes))));
            else if constexpr (std::is_same_v<C, A::EditField>)
                return editPlan(a, key);
            else if constexpr (std::is_same_v<C, A::SetField>)
                return planned(keyed(ops::setTaskField(a.taskID, fieldChange(a))));
            else if constexpr (std::is_same_v<C, A::ForceComplete>)
                return planned(keyed(ops::forceCompleteTask(a.taskID)));
            else if constexpr (std::is_same_v<C, A::RemoveArchived>)
                return a.permanently ? planned(keyed(ops::deleteArchivedTask(a.taskID, a.revision)))
                                     : planned(keyed(ops::trashTask(a.taskID, a.revision)));
            else if constexpr (std::is_same_v<C, A::RestoreTrashed>)
                return planned(keyed(ops::restoreTask(a.taskID, a.revision)));
            else if constexpr (std::is_same_v<C, A::EmptyTrash>)
                return planned(keyed(ops::emptyTrash(a.revision)));
            else if constexpr (std::is_same_v<C, A::ManageArchive>)
                return planned(keyed(ops::manageArchivedTasks(a.taskIDs, a.revision, a.permanently)));
            else if constexpr (std::is_same_v<C, A::ReorderTask>)
                return planned(keyed(
                    ops::reorderTask(a.taskID, a.projectID, sameWord<WorkStatus>(a.status), a.anchorID, a.before)));
            else if constexpr (std::is_same_v<C, A::LoadChanges>)
                return planned(ops::taskChanges(a.taskID), Kind::changes, a.taskID);
            else
                return planned(keyed(ops::phoneHandoff(a.taskID, a.agent, a.model, a.note)), Kind::handoff);
        },
        request.action);
}

} // namespace

QCoro::Task<PhoneReceipt> apply(PhoneRequest request, Service &service, pairwell::Timestamp now)
{
    using Kind = Plan::Kind;
    if (const auto *c = std::get_if<PhoneRequest::Comment>(&request.action))
        co_return co_await comment(request, service, *c);
    Plan p = plan(request);
    switch (p.kind) {
    case Kind::mutation:
        co_return co_await mutate(request, service, std::move(p.call));
    case Kind::created:
        co_return co_await mutate(request, service, std::move(p.call), true);
    case Kind::activity:
        co_return co_await readPage<pairwell::TaskActivityPage>(request, service, std::move(p.call),
                                                                &PhoneReceipt::activity);
    case Kind::history:
        co_return co_await readPage<pairwell::TaskHistoryPage>(request, service, std::move(p.call),
                                                               &PhoneReceipt::history);
    case Kind::move:
        co_return co_await move(request, service, p.taskID, p.revision, std::move(p.call));
    case Kind::changes:
        co_return co_await loadChanges(request, service, std::move(p.call), p.taskID, now);
    case Kind::handoff:
        co_return co_await handOff(request, service, std::move(p.call));
    }
    throw std::logic_error("unhandled request");
}

} // namespace quillmere::companion
