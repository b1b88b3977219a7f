// The operations on agent runs: reading them and their conversations, and
// the user's messages, answers, stops and resumes that reach a running agent.
#include "pairwell/json/Uuid.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

namespace quillmere::workspace::ops {

namespace {

StoredRun requireRun(Database &db, const std::string &runId)
{
    auto run = loadRun(db, runId);
    if (!run)
        notFound("This agent run no longer exists.");
    return std::move(*run);
}

[[noreturn]] void notPending()
{
    throw OperationError(error_code::notFound, "This request is no longer waiting for an answer.");
}

// The approval named, pending, of the run named, whose agent still runs.
StoredApproval requirePending(Ctx &ctx, const std::string &runId, const std::string &approvalId)
{
    const auto stored = loadApproval(ctx.db, approvalId);
    if (!stored || stored->runId != runId || !ctx.state.runs || !ctx.state.runs->live(runId))
        notPending();
    return *stored;
}

// The approval is answered: it goes, and the run works on.
void settle(Ctx &ctx, const StoredApproval &stored)
{
    deleteApproval(ctx.db, stored.approval.id);
    auto run = requireRun(ctx.db, stored.runId);
    if (run.run.stateIs(RunState::needsInput) && !loadRun(ctx.db, stored.runId)->run.approval) {
        run.run.setState(RunState::working);
        run.run.updatedAt = ctx.now;
        saveRun(ctx.db, run);
    }
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(run.run.taskId);
}

} // namespace

Value getTaskAgentRun(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    const auto run = latestRunOf(ctx.db, task.id);
    if (!run)
        return nullptr;
    return encode(recoveryOf(task, run->run));
}

Value taskConversation(Ctx &ctx, const Input &in)
{
    PageRequest request{.taskId = requireTask(ctx.db, in.text("task")).id,
                        .after = in.optInteger("after"),
                        .before = in.optInteger("before"),
                        .childRun = in.optText("childRun"),
                        .limit = kConversationPageSize};
    if (request.after && request.before)
        invalid("Send “after” or “before”, not both.");
    if ((request.after && *request.after < 0) || (request.before && *request.before < 0))
        invalid("“after” and “before” must not be negative.");
    return encode(conversationPage(ctx.db, request));
}

Value taskComments(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("task");
    const Value listInput{{"taskId", taskId}};
    Value reply = listTaskComments(ctx, Input(listInput));
    // The workspace revision only rises, so a reply read before another can
    // never carry the higher revision.
    reply["revision"] = workspaceRevision(ctx.db);
    bool accepted = false;
    if (const auto key = in.optText("composerRequestKey"); key && !key->empty()) {
        auto &q = ctx.db.query("SELECT 1 FROM request_keys WHERE key = ?1");
        q.bind(*key);
        accepted = q.step();
        q.run();
    }
    reply["composerAccepted"] = accepted;
    return reply;
}

Value stopAgentRun(Ctx &ctx, const Input &in)
{
    auto run = requireRun(ctx.db, in.text("runId"));
    if (!run.run.isActive() || run.run.stopRequestedAt)
        return Value::object();
    run.run.stopRequestedAt = ctx.now;
    run.run.updatedAt = ctx.now;
    saveRun(ctx.db, run);
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(run.run.taskId);
    ctx.afterCommit.push_back([&state = ctx.state, id = run.run.id] {
        if (state.runs)
            state.runs->stop(id);
    });
    return Value::object();
}

Value answerAgentApproval(Ctx &ctx, const Input &in)
{
    const std::string runId = in.text("runId");
    const bool allow = in.boolean("allow");
    const StoredApproval stored = requirePending(ctx, runId, in.text("approvalId"));
    settle(ctx, stored);
    ctx.afterCommit.push_back([&state = ctx.state, runId, requestId = stored.requestId, allow] {
        state.runs->answer(runId, requestId, {.allow = allow, .answers = {}});
    });
    return Value::object();
}

Value answerQuestions(Ctx &ctx, const Input &in)
{
    const std::string runId = in.text("runId");
    const StoredApproval stored = requirePending(ctx, runId, in.text("approvalId"));
    if (!stored.approval.asksQuestions())
        invalid("This request asks no questions; allow or deny it instead.");
    const Value *raw = in.find("answers");
    if (!raw || !raw->is_object())
        invalid("“answers” must be an object from question ids to lists of texts.");
    agents::ApprovalAnswer answer{.allow = true, .answers = {}};
    for (const auto &question : *stored.approval.questions) {
        const auto it = raw->find(question.id);
        if (it == raw->end())
            continue;
        if (!it->is_array())
            invalid("Each answer must be a list of texts.");
        auto &texts = answer.answers[question.id];
        for (const Value &text : *it) {
            if (!text.is_string())
                invalid("Each answer must be a list of texts.");
            requireLength("answers", text.get<std::string>(), 10'000, "An answer");
            texts.push_back(text.get<std::string>());
        }
    }
    for (const auto &[key, _] : raw->items())
        if (!answer.answers.count(key))
            invalid("“answers” names a question this request doesn’t ask: “" + key + "”.");
    settle(ctx, stored);
    ctx.afterCommit.push_back([&state = ctx.state, runId, requestId = stored.requestId, answer] {
        state.runs->answer(runId, requestId, answer);
    });
    return Value::object();
}

Value agentLimits(Ctx &ctx, const Input &)
{
    if (!ctx.state.runs)
        return Value{{"providers", Value::object()}};
    return ctx.state.runs->limits();
}

} // namespace quillmere::workspace::ops
