#pragma once

#include "model/ViewOptions.h"
#include "model/WorkspacePage.h"
#include "pairwell/json/Json.h"
#include "service/ops/OperationRequest.h"
#include "service/ops/Operations.h"
#include "service/records/Workspace.h"

#include <optional>
#include <string>
#include <variant>

namespace quillmere {

// What the board asks for when a dragged card is released over a column,
// decided on the state of that moment. The model then carries it out.
struct DropRefused
{
    bool unsavedChanges = false; // the only refusal that shows a banner
};

// One "move_task", through the model's move.
struct DropMove
{
    WorkItem task;
    WorkStatus status = WorkStatus::todo;
    std::optional<std::string> anchor;
    bool before = true;
};

// The complete new order of the target column.
struct DropReorder
{
    operation::Name name = operation::reorderTasks; // or reorderAllTasks
    json::Value input;
    WorkItem task;
    WorkStatus status = WorkStatus::todo;
    std::optional<ops::StagedSend> staged; // goes to the Send sheet instead of the service
    bool fromSortedColumn = false; // success switches the page to manual order
};

using DropDecision = std::variant<DropRefused, DropMove, DropReorder>;

struct DropContext
{
    const Workspace *workspace = nullptr;
    WorkspacePage page;
    EffectiveViewOptions options;
    bool draftDirty = false;
};

DropDecision decideDrop(const DropContext &context, const std::string &taskId, WorkStatus status,
                        const std::optional<std::string> &anchor, bool before);

} // namespace quillmere
