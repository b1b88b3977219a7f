#pragma once

#include "app/UpdateHooks.h"

namespace quillmere {

class WorkspaceModel;

// The update hooks' view of the workspace model.
class ModelUpdateWork : public UpdateWorkSource
{
public:
    explicit ModelUpdateWork(WorkspaceModel &model) : m_model(model) {}

    bool draftDirty() const override;
    bool agentChatBusy() const override;
    bool reconnecting() const override;
    bool submissionInFlight() const override;
    bool serviceReady() const override;
    QCoro::Task<std::optional<UpdateWork>> askUpdateWork() override;
    bool snapshotHasActiveRun() const override;

private:
    WorkspaceModel &m_model;
};

} // namespace quillmere
