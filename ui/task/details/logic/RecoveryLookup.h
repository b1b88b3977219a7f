#pragma once

#include "service/records/AgentRun.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::task::details {

// The run section's one question to the service: may the shown run be
// resumed? Asked again whenever the run, its state, the task's revision or
// the agent connection changes; the answer of an older question is dropped
// even when it arrives late, so an active run is never offered "Resume".
class RecoveryLookup : public QObject
{
    Q_OBJECT

public:
    using Fetch = std::function<QCoro::Task<std::optional<TaskAgentRecovery>>(std::string taskId)>;

    explicit RecoveryLookup(Fetch fetch, QObject *parent = nullptr);

    void follow(const AgentRun &run, std::int64_t taskRevision, bool connectionReady);
    const std::optional<TaskAgentRecovery::Availability> &recovery() const { return m_recovery; }
    const std::string &key() const { return m_key; }

signals:
    void changed();

private:
    static QCoro::Task<> ask(QPointer<RecoveryLookup> self, Fetch fetch, std::uint64_t generation,
                             std::string taskId, std::string runId);
    void answer(std::uint64_t generation, const std::string &runId, const std::optional<TaskAgentRecovery> &reply);

    Fetch m_fetch;
    std::string m_key;
    std::uint64_t m_generation = 0;
    std::optional<TaskAgentRecovery::Availability> m_recovery;
};

} // namespace quillmere::task::details
