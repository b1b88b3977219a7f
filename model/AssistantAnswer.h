#pragma once

// How the on-device task assistant reads the model's one structured answer
// to a request, and checks what it plans against the workspace. The answer
// is outside input: ids it names must exist, texts are bounded as the
// operations bound them, and nothing in it runs.

#include "platform/ondevice/OnDeviceModel.h"
#include "service/records/Workspace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

enum class AssistantRoute { newTask, newProject, actions, answer };
enum class PlannedKind { move, priority, complete, setPlan, archive, trash, restore };

struct DraftedTask
{
    std::string title;
    std::string notes;
    std::string definitionOfDone;
    std::optional<std::string> projectName;
    Priority priority = Priority::none;
    pairwell::IssueType issueType = pairwell::IssueType::issue;

    friend bool operator==(const DraftedTask &, const DraftedTask &) = default;
};

struct PlannedAction
{
    PlannedKind kind = PlannedKind::move;
    std::string taskId;
    std::int64_t revision = 0; // the task's revision the model was shown
    std::optional<WorkStatus> status;
    std::optional<Priority> priority;
    std::optional<std::string> plan;

    friend bool operator==(const PlannedAction &, const PlannedAction &) = default;
};

struct AssistantAnswer
{
    AssistantRoute route = AssistantRoute::answer;
    std::string reply;
    std::optional<DraftedTask> task;
    std::optional<std::string> projectName;
    std::vector<PlannedAction> actions;

    friend bool operator==(const AssistantAnswer &, const AssistantAnswer &) = default;
};

// The longest reply kept, and the most actions one answer may plan.
inline constexpr int kAssistantReplyUnits = 4000;
inline constexpr int kAssistantMaxActions = 20;

ondevice::GenerationSchema assistantSchema();
// The instructions of every request, and the prompt for one: the request
// and the workspace as data.
std::string assistantInstructions();
std::string assistantPrompt(const std::string &request, const Workspace &workspace);

// The answer, or none when it is not one the assistant can act on (an
// unknown route, a route without its part, a text past its bound).
std::optional<AssistantAnswer> readAssistantAnswer(const pairwell::json::Value &answer);

// A planned action as checked against the snapshot: what it will do, and
// why it cannot be done when it cannot.
struct CheckedAction
{
    PlannedAction action;
    std::string description;
    std::optional<std::string> refusal;

    friend bool operator==(const CheckedAction &, const CheckedAction &) = default;
};
CheckedAction checkAction(const PlannedAction &action, const Workspace &workspace);

} // namespace quillmere
