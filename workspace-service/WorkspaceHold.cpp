#include "workspace-service/WorkspaceHold.h"

#include "pairwell/json/Write.h"
#include "workspace-service/runner/RunSupervisor.h"

namespace quillmere::workspace {

std::optional<Value> storedReply(Ctx &ctx, const std::string &key)
{
    auto &q = ctx.db.query("SELECT reply FROM request_keys WHERE key = ?1 AND name = ?2");
    q.bind(key, ctx.operation);
    if (!q.step())
        return std::nullopt;
    Value reply = pairwell::json::parse(q.text(0));
    q.run();
    return reply;
}

void storeReply(Ctx &ctx, const std::string &key, const Value &reply)
{
    Transaction tx(ctx.db);
    ctx.db.query("INSERT INTO request_keys (key, name, reply, created_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(key, ctx.operation, pairwell::json::write(reply, {.escapeSlashes = false}), ctx.now)
        .run();
    tx.commit();
}

WorkspaceHold::WorkspaceHold(Ctx &ctx, const std::string &taskId, const std::string &folder, std::string holder,
                             const std::string &busy, const std::string &running)
    : m_held(ctx.state.heldWorkspaces), m_runs(ctx.state.runs), m_task(taskId), m_holder(std::move(holder))
{
    if (!m_held.insert(m_task).second)
        conflict(busy);
    if (m_runs && !m_runs->reserveFolder(folder, m_holder)) {
        m_held.erase(m_task);
        conflict(running);
    }
}

WorkspaceHold::~WorkspaceHold()
{
    m_held.erase(m_task);
    if (m_runs) {
        m_runs->releaseFolder(m_holder);
        m_runs->schedule();
    }
}

} // namespace quillmere::workspace
