#include "service/records/Workspace.h"

#include "service/records/RecordFields.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillmere {

AgentAttentionPreference decode(const json::Value &v, const json::Path &p, json::Tag<AgentAttentionPreference>)
{
    return json::decodeFields<AgentAttentionPreference>(v, p);
}

json::Value encode(const AgentAttentionPreference &preference)
{
    return json::encodeFields(preference);
}

ChangeMark decode(const json::Value &v, const json::Path &p, json::Tag<ChangeMark>)
{
    return json::decodeFields<ChangeMark>(v, p);
}

json::Value encode(const ChangeMark &mark)
{
    return json::encodeFields(mark);
}

Workspace decode(const json::Value &v, const json::Path &p, json::Tag<Workspace>)
{
    return json::decodeFields<Workspace>(v, p);
}

json::Value encode(const Workspace &workspace)
{
    return json::encodeFields(workspace);
}

WorkspaceChanges decode(const json::Value &v, const json::Path &p, json::Tag<WorkspaceChanges>)
{
    return json::decodeFields<WorkspaceChanges>(v, p);
}

json::Value encode(const WorkspaceChanges &changes)
{
    return json::encodeFields(changes);
}

Applied applyChanges(Workspace &workspace, WorkspaceChanges changes)
{
    if (changes.stale || !changes.workspace || !workspace.changes || workspace.changes->log != changes.changes.log
        || workspace.tasks.size() != workspace.allTasksOrder.size())
        return Applied::refused;
    // An order that came back as it was (a move to where the task stood, a
    // task made and removed for good since the mark) patches in place: the
    // tasks held keep their places and addresses, and what was removed was
    // never held.
    const bool orderCameBack = changes.allTasksOrder && *changes.allTasksOrder == workspace.allTasksOrder;
    if (orderCameBack)
        changes.allTasksOrder.reset();
    std::unordered_map<std::string_view, std::size_t> held;
    held.reserve(workspace.tasks.size());
    for (std::size_t i = 0; i < workspace.tasks.size(); ++i)
        held.emplace(workspace.tasks[i].id, i);
    std::unordered_map<std::string_view, std::size_t> sent;
    for (std::size_t i = 0; i < changes.tasks.size(); ++i)
        sent.emplace(changes.tasks[i].id, i);

    // Every place is found, and checked, before anything moves: the maps
    // look at the tasks' own ids, and a refusal leaves the workspace as it was.
    struct Source
    {
        bool sent;
        std::size_t at;
    };
    std::vector<Source> sources;
    if (changes.allTasksOrder) {
        sources.reserve(changes.allTasksOrder->size());
        std::unordered_set<std::string_view> placed;
        for (const std::string &id : *changes.allTasksOrder) {
            if (!placed.insert(id).second)
                return Applied::refused;
            if (const auto it = sent.find(id); it != sent.end())
                sources.push_back({true, it->second});
            else if (const auto old = held.find(id); old != held.end())
                sources.push_back({false, old->second});
            else
                return Applied::refused;
        }
        for (const auto &[id, at] : sent)
            if (!placed.contains(id))
                return Applied::refused;
    } else {
        // Without a new order nothing was added or removed.
        if (!changes.removed.empty() && !orderCameBack)
            return Applied::refused;
        sources.reserve(changes.tasks.size());
        for (const WorkItem &task : changes.tasks) {
            const auto old = held.find(task.id);
            if (old == held.end())
                return Applied::refused;
            sources.push_back({false, old->second});
        }
    }

    // The rest of the workspace by the record's own equality: everything but
    // the tasks, their order and the mark, which are taken aside.
    Workspace next = std::move(*changes.workspace);
    next.changes.reset();
    next.tasks.clear();
    next.allTasksOrder.clear();
    std::vector<WorkItem> tasks = std::exchange(workspace.tasks, {});
    std::vector<std::string> order = std::exchange(workspace.allTasksOrder, {});
    workspace.changes.reset();
    // Every write moves the workspace's revision: that alone leaves what the
    // views show as it was.
    const std::int64_t revision = std::exchange(next.revision, workspace.revision);
    const bool restChanged = !(next == workspace) || (changes.allTasksOrder && *changes.allTasksOrder != order);
    next.revision = revision;
    if (changes.allTasksOrder) {
        next.tasks.reserve(sources.size());
        for (const Source &source : sources)
            next.tasks.push_back(std::move(source.sent ? changes.tasks[source.at] : tasks[source.at]));
        next.allTasksOrder = std::move(*changes.allTasksOrder);
    } else {
        for (std::size_t i = 0; i < sources.size(); ++i)
            tasks[sources[i].at] = std::move(changes.tasks[i]);
        next.tasks = std::move(tasks);
        next.allTasksOrder = std::move(order);
    }
    next.changes = std::move(changes.changes);
    workspace = std::move(next);
    if (restChanged)
        return Applied::changed;
    return changes.tasks.empty() ? Applied::unchanged : Applied::tasksInPlace;
}

} // namespace quillmere
