#include "ui/board/logic/RunChips.h"

#include "ui/board/logic/CardText.h"

namespace quillmere::board {

namespace {

QString title(Agent agent)
{
    return QString::fromUtf8(displayTitle(agent).data());
}

} // namespace

RunChips runChips(const AgentRun &run)
{
    RunChips chips;
    chips.needsInput = run.needsUser();
    if (run.changes && run.changes->files > 0)
        chips.changes = *run.changes;
    chips.previewReady = run.previewUrl && (run.isActive() || run.stateIs(RunState::review));
    if (run.handoff) {
        if (const std::optional<Agent> previous = run.handoff->previousAgentValue()) {
            chips.handoff = RunChips::Handoff{
                .text = QStringLiteral("%1 · handed off from %2").arg(title(run.agent), title(*previous)),
                .accessibleName = QStringLiteral("%1, handed off from %2").arg(title(run.agent), title(*previous)),
            };
        }
    }
    return chips;
}

} // namespace quillmere::board
