#include "app/ModelUpdateWork.h"

#include "model/AgentChat.h"
#include "model/WorkspaceModel.h"
#include "ui/window/WindowRules.h"

#include <algorithm>

using quillmere::window::hasActiveRun;

namespace quillmere {

bool ModelUpdateWork::draftDirty() const
{
    return m_model.window().draftDirty();
}

bool ModelUpdateWork::agentChatBusy() const
{
    return m_model.agentChat().busy();
}

bool ModelUpdateWork::reconnecting() const
{
    return m_model.store().workspaceReconnecting();
}

bool ModelUpdateWork::submissionInFlight() const
{
    const auto &submissions = m_model.drafts().submissions();
    return std::any_of(submissions.begin(), submissions.end(),
                       [](const auto &entry) { return !entry.second.retryError; });
}

bool ModelUpdateWork::serviceReady() const
{
    return m_model.store().service().isReady();
}

QCoro::Task<std::optional<UpdateWork>> ModelUpdateWork::askUpdateWork()
{
    co_return co_await m_model.send(ops::updateWorkPending());
}

bool ModelUpdateWork::snapshotHasActiveRun() const
{
    return hasActiveRun(m_model);
}

} // namespace quillmere
