#include "ui/task/details/logic/RecoveryLookup.h"

#include "ui/task/details/logic/RunRules.h"

namespace quillmere::task::details {

RecoveryLookup::RecoveryLookup(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch)) {}

void RecoveryLookup::follow(const AgentRun &run, std::int64_t taskRevision, bool connectionReady)
{
    const std::string key = RunRules::lookupKey(run, taskRevision, connectionReady);
    if (key == m_key)
        return;
    m_key = key;
    ++m_generation;
    const bool had = m_recovery.has_value();
    m_recovery.reset();
    if (had)
        emit changed();
    if (!connectionReady || run.isActive())
        return;
    ask(QPointer<RecoveryLookup>(this), m_fetch, m_generation, run.taskId, run.id);
}

QCoro::Task<> RecoveryLookup::ask(QPointer<RecoveryLookup> self, Fetch fetch, std::uint64_t generation,
                                  std::string taskId, std::string runId)
{
    std::optional<TaskAgentRecovery> reply;
    try {
        reply = co_await fetch(std::move(taskId));
    } catch (...) {
        co_return; // silent: the resume button simply stays hidden
    }
    if (self)
        self->answer(generation, runId, reply);
}

void RecoveryLookup::answer(std::uint64_t generation, const std::string &runId,
                            const std::optional<TaskAgentRecovery> &reply)
{
    if (generation != m_generation)
        return;
    if (!reply || !reply->run || reply->run->id != runId)
        return;
    m_recovery = reply->recovery;
    emit changed();
}

} // namespace quillmere::task::details

#include "moc_RecoveryLookup.cpp"
