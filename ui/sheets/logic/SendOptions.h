#pragma once

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/json/Json.h"
#include "service/ops/Operations.h"
#include "service/records/AgentOptions.h"
#include "service/records/Workspace.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::sheets {

namespace json = pairwell::json;
using pairwell::AgentModelChoice;
using pairwell::PhoneAgent;

// The reply of "native_agent_options".
using quillmere::AgentOptions;

// The revision request field's title and placeholder.
inline constexpr std::string_view kRevisionRequestField = "Revision request";
inline constexpr std::string_view kRevisionRequestExample = "For example, add a retry test and report what passed.";

// A revision request may be this many UTF-16 code units long.
inline constexpr qsizetype kMaxDispatchCommentUnits = 10000;

// The project the options are asked for: the staged task's project; none
// for an order across all projects or a task without one.
std::optional<std::string> stagedProject(const ops::StagedSend &staged);

// The choices of the send sheet that a load of the options reconciles.
struct SendChoices
{
    std::optional<PhoneAgent> agent;
    std::optional<std::string> selectedModel; // none: the agent's default model
    bool showSetup = false;

    friend bool operator==(const SendChoices &, const SendChoices &) = default;
};

// Keeps the agent while it is still offered (and with it a model still
// offered for it); otherwise takes the default or the first offered agent,
// which falls back to that agent's default model. A reply that needs setup
// opens "Agent setup"; none ever closes it.
SendChoices reconcile(const SendChoices &current, const AgentOptions &reply);

// The models offered for the agent, in the reply's order.
std::vector<AgentModelChoice> modelsFor(const std::optional<AgentOptions> &options, std::optional<PhoneAgent> agent);
// The label of a model row choice; none is the agent's default.
std::string modelLabel(const std::optional<std::string> &id, std::optional<PhoneAgent> agent,
                       const std::vector<AgentModelChoice> &models);
// The model sent: the chosen one while it is offered, else the default.
std::optional<std::string> modelToSend(const std::optional<std::string> &selectedModel,
                                       const std::vector<AgentModelChoice> &models);

bool canSend(bool connectionReady, bool optionsLoaded, const QString &dispatchComment);

} // namespace quillmere::sheets
