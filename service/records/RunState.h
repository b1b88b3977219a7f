#pragma once

// The states of an agent run as the workspace service writes them, shared by
// the service's writers and the app's readers. An `AgentRun` keeps its state
// as text, so a state this version does not know still reads.

#include "pairwell/json/Json.h"

#include <algorithm>
#include <array>

namespace quillmere {

enum class RunState {
    queued,       // waiting for its folder or for the service
    starting,     // the process runs, no thread yet
    working,      // the agent took the prompt
    needsInput,   // an approval or questions wait
    waitingInput, // not written by this service; the app still reads it
    review,       // the turn ended well; the process is ended
    failed,
    canceled,    // stopped by the user
    done,        // the task was closed
    interrupted, // active when the service ended, or in a restored file
};

constexpr pairwell::json::EnumTable<RunState, 10> enumTexts(pairwell::json::Tag<RunState>)
{
    return {{
        {RunState::queued, "queued"},
        {RunState::starting, "starting"},
        {RunState::working, "working"},
        {RunState::needsInput, "needs-input"},
        {RunState::waitingInput, "waiting-input"},
        {RunState::review, "review"},
        {RunState::failed, "failed"},
        {RunState::canceled, "canceled"},
        {RunState::done, "done"},
        {RunState::interrupted, "interrupted"},
    }};
}

// The agent is at work or about to be: the run holds its folder and thread.
inline constexpr std::array<RunState, 4> kActiveRunStates{RunState::queued, RunState::starting, RunState::working,
                                                          RunState::needsInput};

constexpr bool isActive(RunState state)
{
    return std::find(kActiveRunStates.begin(), kActiveRunStates.end(), state) != kActiveRunStates.end();
}

} // namespace quillmere
