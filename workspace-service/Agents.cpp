#include "workspace-service/Agents.h"

#include "pairwell/json/Uuid.h"
#include "service/records/Agent.h"
#include "service/records/AgentOptions.h"
#include "service/records/ConversationDraft.h"
#include "workspace-service/CodexGoals.h"
#include "workspace-service/ModelCatalog.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"

#include <array>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace quillmere::workspace {

namespace {

struct AgentInfo
{
    Agent agent;
    std::string_view title;
    std::string_view command;
};

constexpr std::array<AgentInfo, 3> kAgents{{
    {Agent::claude, "Claude Code", "claude"},
    {Agent::codex, "Codex", "codex"},
    {Agent::gemini, "Gemini", "gemini"},
}};

const AgentInfo *findAgent(std::string_view wire)
{
    const auto agent = json::valueOf<Agent>(wire);
    for (const auto &a : kAgents)
        if (agent == a.agent)
            return &a;
    return nullptr;
}

std::string checkedAgent(const Input &in, std::string_view key)
{
    return std::string(json::textOf(in.choice<Agent>(key)));
}

} // namespace

std::string defaultAgent(Database &db)
{
    return setting(db, "defaultAgent", json::textOf(Agent::claude));
}

bool agentInstalled(const ServiceState &state, std::string_view agent)
{
    const auto value = pairwell::json::valueOf<Agent>(agent);
    return value && agentCommand(state, *value);
}

namespace {

std::optional<std::string> configured(Agent agent, const char *what)
{
    if (agent != Agent::gemini)
        return std::nullopt;
    const char *value = std::getenv(what);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

bool runnable(const std::filesystem::path &candidate)
{
    std::error_code ec;
    return candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0
           && !std::filesystem::is_directory(candidate, ec);
}

} // namespace

std::optional<std::filesystem::path> agentCommand(const ServiceState &state, Agent agent)
{
    const AgentInfo *info = findAgent(pairwell::json::textOf(agent));
    if (!info)
        return std::nullopt;
    return findTool(state, configured(agent, "QUILLMERE_GEMINI_EXECUTABLE").value_or(std::string(info->command)));
}

std::optional<std::filesystem::path> findTool(const ServiceState &state, const std::filesystem::path &command)
{
    if (command.is_absolute())
        return runnable(command) ? std::optional(command) : std::nullopt;
    // A bare name only: "a/b" is neither a name to look up nor a path to trust.
    if (command.has_parent_path())
        return std::nullopt;
    for (const auto &folder : state.toolFolders) {
        const auto candidate = folder / command;
        if (runnable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> agentArguments(Agent agent)
{
    const auto text = configured(agent, "QUILLMERE_GEMINI_ARGUMENTS");
    if (!text)
        return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    for (const char c : *text + ' ') {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty())
                words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    return words;
}

std::string effectiveFolder(Database &db, std::string_view boardId)
{
    auto &q = db.query("SELECT working_folder FROM boards WHERE id = ?1");
    q.bind(boardId);
    std::string folder = q.step() ? q.text(0) : std::string();
    q.run();
    return folder.empty() ? setting(db, "workingFolder", "") : folder;
}

namespace ops {

Value getAgentSettings(Ctx &ctx, const Input &)
{
    return Value{{"defaultAgent", defaultAgent(ctx.db)},
                 {"workingFolder", setting(ctx.db, "workingFolder", "")},
                 {"permissionMode", setting(ctx.db, "permissionMode", json::textOf(AgentPermission::manual))}};
}

Value setAgentSettings(Ctx &ctx, const Input &in)
{
    const std::string agent = checkedAgent(in, "defaultAgent");
    const std::string folder = in.text("workingFolder");
    if (!folder.empty() && (folder.front() != '/' || folder.size() > 4096))
        invalid("“workingFolder” must be an absolute folder path, or empty.");
    const AgentPermission mode = in.choice<AgentPermission>("permissionMode");
    setSetting(ctx.db, "defaultAgent", agent);
    setSetting(ctx.db, "workingFolder", folder);
    setSetting(ctx.db, "permissionMode", std::string(json::textOf(mode)));
    ctx.events.changed = true;
    return Value::object();
}

Value agentOptions(Ctx &ctx, const Input &in)
{
    std::string folder = setting(ctx.db, "workingFolder", "");
    if (const auto boardId = in.optText("boardId"))
        folder = effectiveFolder(ctx.db, *boardId);
    std::vector<pairwell::PhoneAgent> available;
    for (const auto &a : kAgents)
        if (agentInstalled(ctx.state, json::textOf(a.agent)))
            available.push_back(phoneAgent(a.agent));
    const bool needsSetup = available.empty() || folder.empty();
    // A council needs one agent to answer and write the recommendation.
    const bool councilPossible = !available.empty();
    const Agent defaultChoice = json::valueOf<Agent>(defaultAgent(ctx.db)).value_or(Agent::claude);
    Value reply = encode(AgentOptions{.defaultAgent = phoneAgent(defaultChoice),
                                      .availableAgents = std::move(available),
                                      .agentModels = agentModels(ctx),
                                      .needsSetup = needsSetup,
                                      .workingFolder = folder});
    // The conversation reads the same reply with the features this service has.
    reply["supportsCodexSteering"] = true;
    reply["supportsTaskIsolation"] = true;
    reply["supportsProviderHandoff"] = true;
    reply["supportsTaskText"] = true;
    reply["supportsAgentCouncil"] = councilPossible;
    reply["supportsAgentActions"] = true;
    reply["supportsCodexGoals"] =
        ctx.state.codexGoals && agentCommand(ctx.state, Agent::codex) && ctx.state.codexGoals->available();
    return reply;
}

Value agentEfforts(Ctx &ctx, const Input &in)
{
    const std::string agent = checkedAgent(in, "agent");
    return encode(ctx.state.catalog.efforts(*pairwell::json::valueOf<Agent>(agent)));
}

Value taskDraft(Ctx &ctx, const Input &in)
{
    auto &q = ctx.db.query("SELECT text FROM drafts WHERE task_id = ?1");
    q.bind(in.text("task"));
    std::string text = q.step() ? q.text(0) : std::string();
    q.run();
    return encode(ConversationDraft{.text = std::move(text)});
}

Value saveTaskDraft(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("task");
    const std::string text = in.text("text");
    requireLength("text", text, 100'000, "A draft");
    requireTask(ctx.db, taskId);
    if (text.empty())
        ctx.db.query("DELETE FROM drafts WHERE task_id = ?1").bind(taskId).run();
    else
        ctx.db
            .query("INSERT INTO drafts (task_id, text, updated_at) VALUES (?1, ?2, ?3) "
                   "ON CONFLICT (task_id) DO UPDATE SET text = excluded.text, updated_at = excluded.updated_at")
            .bind(taskId, text, ctx.now)
            .run();
    return Value::object();
}

} // namespace ops

} // namespace quillmere::workspace
