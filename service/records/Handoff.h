#pragma once

// What a hand-off of a task to another agent answers, as the workspace
// service writes it and the phone host reads it.

#include "pairwell/json/Json.h"

namespace quillmere {

enum class HandoffState {
    started,  // the new agent's run began
    stopping, // the current agent stops first; the same request asked again starts the new one
};

constexpr pairwell::json::EnumTable<HandoffState, 2> enumTexts(pairwell::json::Tag<HandoffState>)
{
    return {{{HandoffState::started, "started"}, {HandoffState::stopping, "stopping"}}};
}

} // namespace quillmere
