// "native_agent_actions": the skills and commands an agent finds for a task,
// read from the agent's own folders for the user and for the task's folder.
#include "pairwell/json/Utf8.h"
#include "service/records/AgentTools.h"
#include "workspace-service/AgentFolders.h"
#include "workspace-service/Agents.h"
#include "workspace-service/FrontMatter.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunStore.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace quillmere::workspace {

namespace {

namespace fs = std::filesystem;
using agent_actions::Action;

// Bounds on what one folder may hold before the rest is passed over.
constexpr std::size_t kMaxEntries = 2000;
constexpr int kMaxCommandDepth = 4;
constexpr std::size_t kMaxNameBytes = 128;

// A name that can stand in an invocation: one word of printable text.
bool usableName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameBytes || name.starts_with('.'))
        return false;
    for (const unsigned char c : name)
        if (c <= 0x20 || c == 0x7F || c == ':' || c == '/' || c == '\\')
            return false;
    return pairwell::json::isValidUtf8(name);
}

struct Found
{
    // Invocation → action; the first one found for an invocation stays.
    std::map<std::string, Action> actions;

    void add(Action action)
    {
        actions.try_emplace(action.invocation, std::move(action));
    }
};

void addSkills(Found &found, const SkillAgent &agent, const fs::path &base)
{
    for (const std::string_view folder : agent.skillFolders) {
        if (folder.empty())
            continue;
        std::error_code ec;
        fs::directory_iterator it(base / folder, fs::directory_options::skip_permission_denied, ec);
        std::size_t seen = 0;
        for (; !ec && it != fs::directory_iterator() && seen < kMaxEntries; it.increment(ec), ++seen) {
            const std::string folderName = it->path().filename().string();
            if (!usableName(folderName))
                continue;
            const auto text = readFrontMatterText(it->path() / "SKILL.md");
            if (!text)
                continue;
            const auto front = parseFrontMatter(*text);
            if (!front)
                continue; // the agents load no skill without its front matter
            const std::string name = front->name && usableName(*front->name) ? *front->name : folderName;
            found.add({.name = name,
                       .kind = "skill",
                       .description = front->description.value_or(""),
                       .invocation = std::string(agent.skillPrefix) + name});
        }
    }
}

void addCommands(Found &found, const SkillAgent &agent, const fs::path &folder)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::size_t seen = 0;
    for (; !ec && it != fs::recursive_directory_iterator() && seen < kMaxEntries; it.increment(ec), ++seen) {
        if (it.depth() >= kMaxCommandDepth || (agent.commandNesting == SkillAgent::Nesting::none && it->is_directory(ec)))
            it.disable_recursion_pending();
        const fs::path &file = it->path();
        if (file.extension() != agent.commandExtension)
            continue;
        if (agent.commandNesting == SkillAgent::Nesting::none && it.depth() > 0)
            continue;
        std::string name = file.stem().string();
        if (!usableName(name))
            continue;
        if (agent.commandNesting == SkillAgent::Nesting::namespaced) {
            bool usable = true;
            std::string space;
            for (const auto &part : file.parent_path().lexically_relative(folder)) {
                const std::string p = part.string();
                if (p == ".")
                    continue;
                usable = usable && usableName(p);
                space += p + ":";
            }
            if (!usable)
                continue;
            name = space + name;
        }
        const auto text = readFrontMatterText(file);
        if (!text)
            continue;
        std::string description;
        if (agent.commandExtension == ".toml")
            description = parseCommandToml(*text).description.value_or("");
        else if (const auto front = parseFrontMatter(*text))
            description = front->description.value_or("");
        found.add({.name = name,
                   .kind = "command",
                   .description = std::move(description),
                   .invocation = std::string(agent.commandPrefix) + name});
    }
}

// The run's folder, else the project's working folder; none when neither
// is a folder.
std::optional<fs::path> taskFolder(Database &db, const TaskRow &task)
{
    std::error_code ec;
    if (const auto run = latestRunOf(db, task.id); run && !run->run.workingFolder.empty()
                                                     && fs::is_directory(run->run.workingFolder, ec))
        return fs::path(run->run.workingFolder);
    const std::string folder = effectiveFolder(db, task.boardId);
    if (!folder.empty() && fs::is_directory(folder, ec))
        return fs::path(folder);
    return std::nullopt;
}

} // namespace

agent_actions::Catalog agentActionsIn(const SkillAgent &agent, const std::optional<fs::path> &project,
                                      const fs::path &home)
{
    Found found;
    // The project's before the user's: that is the one the agents run.
    if (project) {
        addSkills(found, agent, *project);
        if (!agent.projectCommandFolder.empty())
            addCommands(found, agent, *project / agent.projectCommandFolder);
    }
    addSkills(found, agent, home);
    if (!agent.userCommandFolder.empty())
        addCommands(found, agent, home / agent.userCommandFolder);
    agent_actions::Catalog catalog;
    for (auto &[invocation, action] : found.actions)
        catalog.actions.push_back(std::move(action));
    std::stable_sort(catalog.actions.begin(), catalog.actions.end(), [](const Action &a, const Action &b) {
        return a.kind != b.kind ? a.kind < b.kind : a.invocation < b.invocation;
    });
    return catalog;
}

namespace ops {

Value agentActions(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    const Agent agent = in.choice<Agent>("agent");
    return encode(agentActionsIn(skillAgentOf(agent), taskFolder(ctx.db, task), homeFolder()));
}

} // namespace ops

} // namespace quillmere::workspace
