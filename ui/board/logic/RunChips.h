#pragma once

#include "service/records/AgentRun.h"

#include <QString>

#include <optional>

namespace quillmere::board {

// The chips a card shows under an assigned run: what the run has for the user.
struct RunChips
{
    struct Handoff
    {
        QString text;           // "Claude · handed off from Codex"
        QString accessibleName; // "Claude, handed off from Codex"

        friend bool operator==(const Handoff &, const Handoff &) = default;
    };

    bool needsInput = false;
    std::optional<TaskChangesSummary> changes; // only with files
    bool previewReady = false;
    std::optional<Handoff> handoff;

    bool empty() const { return !needsInput && !changes && !previewReady && !handoff; }
    bool hasFirstRow() const { return needsInput || changes || previewReady; }

    friend bool operator==(const RunChips &, const RunChips &) = default;
};

RunChips runChips(const AgentRun &run);

} // namespace quillmere::board
