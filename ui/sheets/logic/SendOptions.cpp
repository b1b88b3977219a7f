#include "ui/sheets/logic/SendOptions.h"

#include <algorithm>

namespace quillmere::sheets {

std::optional<std::string> stagedProject(const ops::StagedSend &staged)
{
    std::string board;
    if (const auto *created = std::get_if<ops::StagedNewTask>(&staged.request))
        board = created->task.boardId;
    else if (const auto *move = std::get_if<ops::StagedMove>(&staged.request))
        board = move->boardId;
    return board.empty() ? std::nullopt : std::optional(board);
}

SendChoices reconcile(const SendChoices &current, const AgentOptions &reply)
{
    SendChoices next = current;
    if (next.selectedModel) {
        const bool offered = next.agent && std::ranges::any_of(reply.agentModels, [&](const AgentModelChoice &m) {
                                 return m.agent == *next.agent && m.id == *next.selectedModel;
                             });
        if (!offered)
            next.selectedModel.reset();
    }
    const auto &agents = reply.availableAgents;
    const auto listed = [&](PhoneAgent agent) { return std::ranges::find(agents, agent) != agents.end(); };
    if (!(next.agent && listed(*next.agent))) {
        if (agents.empty())
            next.agent.reset();
        else
            next.agent = listed(reply.defaultAgent) ? reply.defaultAgent : agents.front();
    }
    if (next.agent != current.agent)
        next.selectedModel.reset();
    if (reply.needsSetup)
        next.showSetup = true;
    return next;
}

std::vector<AgentModelChoice> modelsFor(const std::optional<AgentOptions> &options, std::optional<PhoneAgent> agent)
{
    std::vector<AgentModelChoice> models;
    if (!options || !agent)
        return models;
    for (const AgentModelChoice &model : options->agentModels)
        if (model.agent == *agent)
            models.push_back(model);
    return models;
}

std::string modelLabel(const std::optional<std::string> &id, std::optional<PhoneAgent> agent,
                       const std::vector<AgentModelChoice> &models)
{
    if (id)
        for (const AgentModelChoice &model : models)
            if (model.id == *id)
                return model.title;
    return agent ? pairwell::agentDefaultTitle(*agent, models) : std::string("Agent default");
}

std::optional<std::string> modelToSend(const std::optional<std::string> &selectedModel,
                                       const std::vector<AgentModelChoice> &models)
{
    if (selectedModel && std::ranges::any_of(models, [&](const AgentModelChoice &m) { return m.id == *selectedModel; }))
        return selectedModel;
    return std::nullopt;
}

bool canSend(bool connectionReady, bool optionsLoaded, const QString &dispatchComment)
{
    return connectionReady && optionsLoaded && dispatchComment.size() <= kMaxDispatchCommentUnits;
}

} // namespace quillmere::sheets
