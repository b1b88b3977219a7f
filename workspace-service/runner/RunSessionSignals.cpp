// What a run session does with each signal its adapter reports, and how it
// concludes the run when the process is gone.
#include "pairwell/Overloaded.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/runner/Orphans.h"
#include "workspace-service/runner/PreviewUrl.h"
#include "workspace-service/runner/RunFiles.h"
#include "workspace-service/runner/RunSession.h"
#include "workspace-service/runner/TaskMoves.h"

#include <QTimer>

#include <csignal>
#include <cstdio>

namespace quillmere::workspace {

namespace {

// Names this exact request, so a paired device's answer can be checked
// against what it was shown.
std::string requestDigest(const std::string &runId, const std::string &requestId, const std::string &tool,
                          const pairwell::json::Value &input)
{
    const std::string canonical =
        pairwell::json::write(pairwell::json::Value::array({runId, requestId, tool, input}), {.escapeSlashes = false});
    return pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(canonical)));
}

// A run's summary is one short paragraph: the start of the agent's last reply.
std::string summaryOf(const std::string &text)
{
    constexpr std::size_t kMax = 280;
    std::string out = text.substr(0, text.find("\n\n"));
    if (out.size() > kMax)
        out = out.substr(0, pairwell::json::utf8BoundaryBefore(out, kMax)) + "…";
    return out;
}

} // namespace

void RunSession::handle(const agents::RunSignal &signal)
{
    std::visit(pairwell::Overloaded{
                   [&](const agents::MessageSignal &m) {
                       m_lastMessage = m.text;
                       putEvent("message:" + m.id, "message", m_agentName, m.text);
                       if (m.complete)
                           m_context.writer.flushSoon();
                   },
                   [&](const agents::ToolSignal &t) { putEvent(t.kind + ":" + t.id, t.kind, t.title, t.text); },
                   [&](const agents::OutputSignal &o) {
                       std::string text = o.output;
                       if (o.exitCode && *o.exitCode != 0)
                           text += (text.empty() || text.back() == '\n' ? "" : "\n") + std::string("Exit status ")
                                   + std::to_string(*o.exitCode);
                       putEvent("output:" + o.id, "output", o.command, text);
                       notePreviewUrl(o.output);
                   },
                   [&](const agents::ChildSignal &c) { handleChild(c); },
                   [&](const agents::StateSignal &s) { handleState(s); },
                   [&](const agents::ApprovalSignal &a) {
                       handleApproval(a.requestId,
                                      {.id = pairwell::newUuidText(),
                                       .title = a.title,
                                       .details = a.details,
                                       .canApprove = a.canApprove,
                                       .questions = std::nullopt,
                                       .requestDigest = requestDigest(m_runId, a.requestId, a.toolName, a.input),
                                       .canReviewRemotely = true});
                   },
                   [&](const agents::QuestionSignal &q) {
                       handleApproval(q.requestId,
                                      {.id = pairwell::newUuidText(),
                                       .title = q.title,
                                       .details = "",
                                       .canApprove = true,
                                       .questions = q.questions,
                                       .requestDigest = requestDigest(m_runId, q.requestId, "AskUserQuestion", q.input),
                                       .canReviewRemotely = std::nullopt});
                   },
                   [&](const agents::RequestClearedSignal &c) { handleRequestCleared(c.requestId); },
                   [&](const agents::UsageSignal &u) { noteUsage(u.usage); },
                   [&](const agents::ThreadIdSignal &t) {
                       m_context.updateRun(m_runId, [&](StoredRun &r) { r.run.threadId = t.threadId; });
                       markWorking();
                   },
                   [&](const agents::TurnIdSignal &t) {
                       m_context.updateRun(m_runId, [&](StoredRun &r) { r.run.codexTurnId = t.turnId; });
                   },
                   [&](const agents::LimitsSignal &l) {
                       if (m_context.limits)
                           m_context.limits(m_agent, l);
                   },
                   [&](const agents::ModelsSignal &m) {
                       if (m_context.models)
                           m_context.models(m_agent, m);
                   },
                   [&](const agents::DeliverySignal &d) { handleDelivery(d); },
                   [&](const agents::SteerSignal &s) { handleSteer(s); },
                   [&](const agents::ErrorSignal &e) {
                       if (e.fatal)
                           fail(e.message);
                       else
                           qCWarning(lcServiceRuns, "%s: %s", m_agentName.c_str(), e.message.c_str());
                   },
                   [&](const agents::ExitSignal &) {},
               },
               signal);
}

// A server the agent started names its address in its output: the newest
// loopback address becomes the run's preview, once per new address.
void RunSession::notePreviewUrl(const std::string &output)
{
    auto url = lastLoopbackUrl(output);
    if (!url || url == m_scannedPreviewUrl)
        return;
    m_scannedPreviewUrl = url;
    m_context.updateRun(m_runId, [&](StoredRun &r) { r.run.previewUrl = std::move(url); });
}

void RunSession::handleState(const agents::StateSignal &s)
{
    switch (s.phase) {
    case agents::RunPhase::started:
        markWorking();
        break;
    case agents::RunPhase::turnEnded:
        m_turnEndedInOutput = true;
        break;
    case agents::RunPhase::interrupted:
        // The stop took: ending the process concludes the run.
        endProcess();
        break;
    case agents::RunPhase::failed:
        fail(s.text.empty() ? m_adapter->agentName() + " reported a failure." : s.text);
        break;
    case agents::RunPhase::providerWaiting:
    case agents::RunPhase::providerBack: {
        const bool waiting = s.phase == agents::RunPhase::providerWaiting;
        m_context.updateRun(
            m_runId, [&](StoredRun &r) { r.run.awaitingProvider = waiting ? std::optional(true) : std::nullopt; });
        if (!s.text.empty())
            putEvent("state:" + (s.id.empty() ? pairwell::newUuidText() : s.id), "state", s.text, "");
        break;
    }
    case agents::RunPhase::notice:
        putEvent("state:" + (s.id.empty() ? pairwell::newUuidText() : s.id), "state", s.text, "");
        break;
    }
}

void RunSession::handleApproval(std::string requestId, AgentRun::Approval approval)
{
    // Asked once the run is ending (a stop, a failure, the turn's end): the
    // agent's input closed as the ending began, so no answer can reach it.
    // Nobody is shown the request; the agent meets the end of its input and
    // the run ends as it was ending.
    if (m_ending)
        return;
    {
        Transaction tx(m_context.db);
        insertApproval(m_context.db, {.runId = m_runId, .requestId = std::move(requestId), .approval = approval},
                       m_context.now());
        tx.commit();
    }
    m_context.updateRun(m_runId, [](StoredRun &r) {
        if (r.run.isActive())
            r.run.setState(RunState::needsInput);
    });
}

void RunSession::handleRequestCleared(const std::string &requestId)
{
    const auto stored = approvalByRequest(m_context.db, m_runId, requestId);
    if (!stored)
        return;
    {
        Transaction tx(m_context.db);
        deleteApproval(m_context.db, stored->approval.id);
        tx.commit();
    }
    m_context.updateRun(m_runId, [](StoredRun &r) {
        if (r.run.stateIs(RunState::needsInput) && !r.run.approval)
            r.run.setState(RunState::working);
    });
}

void RunSession::handleDelivery(const agents::DeliverySignal &d)
{
    if (d.state == "delivered")
        setComment(d.messageId, CommentField::pickedUpAt, m_context.now());
    setComment(d.messageId, CommentField::delivery, d.state);
}

void RunSession::handleSteer(const agents::SteerSignal &s)
{
    m_steering.erase(s.messageId);
    setComment(s.messageId, CommentField::steering, s.accepted ? "accepted" : "rejected");
    if (!s.turnId.empty())
        setComment(s.messageId, CommentField::steerTurnId, s.turnId);
    if (s.accepted)
        setComment(s.messageId, CommentField::delivery, "delivered");
}

void RunSession::handleChild(const agents::ChildSignal &c)
{
    TaskChildAgent child{.name = c.name,
                         .state = c.state,
                         .assignment = c.assignment,
                         .summary = c.summary,
                         .parent = m_agentName,
                         .model = c.model,
                         .effort = std::nullopt,
                         .lastKnown = std::nullopt};
    m_children[c.id] = child;
    putEvent("child:thread:" + c.id, "child", c.name, pairwell::json::write(encode(child), {.escapeSlashes = false}));
}

// Agents report usage with every request: the newest figures are written at
// most every quarter second, not once per line.
void RunSession::noteUsage(const AgentRun::Usage &usage)
{
    const bool armed = m_usage.has_value();
    m_usage = usage;
    if (!armed)
        QTimer::singleShot(250, this, [this] { m_context.guarded([this] { writeUsage(); }); });
}

void RunSession::writeUsage()
{
    if (!m_usage)
        return;
    {
        Transaction tx(m_context.db);
        setUsage(m_context.db, m_runId, *m_usage);
        tx.commit();
    }
    m_usage.reset();
    m_context.taskRun(m_taskId);
    m_context.changed();
}

void RunSession::markWorking()
{
    const bool first = !m_ready;
    m_ready = true;
    m_context.updateRun(m_runId, [&](StoredRun &r) {
        if (r.run.stateIs(RunState::starting) || r.run.stateIs(RunState::queued))
            r.run.setState(RunState::working);
        if (!r.run.pickedUpAt)
            r.run.pickedUpAt = m_context.now();
    });
    if (!first)
        return;
    // The messages that made up the first prompt have reached the agent.
    {
        Transaction tx(m_context.db);
        m_context.db
            .query("UPDATE comments SET delivery = 'delivered', picked_up_at = ?2 WHERE run_id = ?1 AND "
                   "delivery = 'queued'")
            .bind(m_runId, m_context.now())
            .run();
        tx.commit();
    }
    moveTaskToWork(m_context, m_taskId, m_agentName);
    m_context.taskRun(m_taskId);
    if (m_onReady)
        m_onReady(m_runId);
}

void RunSession::turnEnded()
{
    if (m_outcome || m_stopping)
        return;
    m_outcome = RunState::review;
    m_summary = summaryOf(m_lastMessage);
    endProcess();
}

void RunSession::putEvent(std::string idPart, std::string kind, std::string title, std::string text)
{
    m_context.writer.put({.id = m_runId + ":" + idPart,
                          .taskId = m_taskId,
                          .runId = m_runId,
                          .kind = std::move(kind),
                          .title = std::move(title),
                          .text = std::move(text),
                          .createdAt = m_context.now()});
}

void RunSession::setComment(const std::string &commentId, CommentField field, const std::string &value)
{
    const char *sql = nullptr;
    switch (field) {
    case CommentField::delivery:
        sql = "UPDATE comments SET delivery = ?2 WHERE id = ?1 AND run_id = ?3";
        break;
    case CommentField::pickedUpAt:
        sql = "UPDATE comments SET picked_up_at = ?2 WHERE id = ?1 AND run_id = ?3";
        break;
    case CommentField::steering:
        sql = "UPDATE comments SET steering = ?2 WHERE id = ?1 AND run_id = ?3";
        break;
    case CommentField::steerTurnId:
        sql = "UPDATE comments SET steer_turn_id = ?2 WHERE id = ?1 AND run_id = ?3";
        break;
    }
    {
        Transaction tx(m_context.db);
        m_context.db.query(sql).bind(commentId, value, m_runId).run();
        tx.commit();
    }
    m_context.taskRun(m_taskId);
}

void RunSession::finish(const agents::ExitSignal &verdict)
{
    if (m_finished)
        return;
    m_finished = true;
    for (auto &[id, child] : m_children) {
        child.lastKnown = true;
        putEvent("child:thread:" + id, "child", child.name,
              pairwell::json::write(encode(child), {.escapeSlashes = false}));
    }
    RunState state = RunState::review;
    std::string summary = m_summary;
    if (m_stopping) {
        state = m_closedState;
        summary = m_closedState == RunState::canceled ? "Stopped at your request." : "The task was closed.";
    } else if (m_outcome) {
        state = *m_outcome;
    } else if (verdict.failed) {
        state = RunState::failed;
        summary = !verdict.message.empty()
                      ? verdict.message
                      : m_adapter->agentName() + " stopped unexpectedly (exit status " + std::to_string(verdict.code) + ").";
    }
    if (m_stopping && m_closedState == RunState::canceled) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_context.clock.now().time_since_epoch()).count();
        m_context.writer.put({.id = "stopped:" + m_runId + ":" + std::to_string(ms),
                              .taskId = m_taskId,
                              .runId = m_runId,
                              .kind = "state",
                              .title = "Stopped",
                              .text = summary,
                              .createdAt = m_context.now()});
    }
    // The run is closed only once its conversation is stored, but the backlog
    // of a flood is written a slice per turn of the event loop, never in one
    // go that would hold up the requests waiting beside it.
    m_context.writer.whenWritten(this, [this, state, summary = std::move(summary)] {
        if (!m_abandoned)
            closeRun(state, summary);
    });
}

void RunSession::closeRun(RunState state, const std::string &summary)
{
    writeUsage();
    {
        Transaction tx(m_context.db);
        deleteApprovals(m_context.db, m_runId);
        for (const auto &id : m_steering)
            m_context.db.query("UPDATE comments SET steering = 'unconfirmed' WHERE id = ?1 AND steering = 'sending'")
                .bind(id)
                .run();
        // Messages the agent never took wait for the next run of the thread;
        // after a failure they wait for the user to retry them, so the
        // delivery check does not resume a failing run again and again.
        m_context.db
            .query("UPDATE comments SET delivery = CASE WHEN ?2 THEN 'needs-review' ELSE 'pending' END "
                   "WHERE run_id = ?1 AND delivery = 'queued'")
            .bind(m_runId, state == RunState::failed)
            .run();
        tx.commit();
    }
    m_context.updateRun(m_runId, [&](StoredRun &r) {
        r.run.setState(state);
        r.run.summary = summary;
        r.run.stopRequestedAt.reset();
        r.run.codexTurnId.reset();
        r.run.awaitingProvider.reset();
        r.run.resumableStop = state == RunState::canceled ? std::optional(r.run.threadId.has_value()) : std::nullopt;
    });
    if (state == RunState::review)
        moveTaskToWork(m_context, m_taskId, m_agentName);
    // Shells and servers the agent started go with it.
    m_process.signalGroup(SIGKILL);
    killProcessesOfRuns({m_runId});
    removeRunPrivateFiles(m_context.state.profile, {m_runId});
    if (m_onEnded)
        m_onEnded(m_runId);
}

} // namespace quillmere::workspace
