#include "service/records/Workspace.h"

#include "service/records/RecordFields.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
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

TaskChange decode(const json::Value &v, const json::Path &p, json::Tag<TaskChange>)
{
    return json::decodeFields<TaskChange>(v, p);
}

json::Value encode(const TaskChange &change)
{
    return json::encodeFields(change);
}

WorkspaceChanges decode(const json::Value &v, const json::Path &p, json::Tag<WorkspaceChanges>)
{
    return json::decodeFields<WorkspaceChanges>(v, p);
}

json::Value encode(const WorkspaceChanges &changes)
{
    return json::encodeFields(changes);
}

namespace {

// A first test of each held id against the few a change names, before any
// map is asked: ids that share a long start (as generated ones may) cost a
// map a comparison of their whole length for every task held.
class FewIds
{
public:
    void add(std::string_view id) { m_bits.set(slot(id)); }
    bool mayHold(std::string_view id) const { return m_bits.test(slot(id)); }

private:
    static std::size_t slot(std::string_view id)
    {
        // The end of an id, where generated ones differ, with its length.
        std::uint64_t word = id.size();
        const std::size_t n = std::min<std::size_t>(id.size(), sizeof word);
        std::uint64_t end = 0;
        std::memcpy(&end, id.data() + id.size() - n, n);
        word ^= end;
        return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
    }
    static constexpr int kBits = 12;
    std::bitset<std::size_t(1) << kBits> m_bits;
};

} // namespace

Applied applyChanges(Workspace &workspace, WorkspaceChanges changes)
{
    if (changes.stale || !changes.workspace || !workspace.changes || workspace.changes->log != changes.changes.log
        || workspace.tasks.size() != workspace.allTasksOrder.size()
        || (changes.placedAfter && changes.placedAfter->size() != changes.tasks.size()))
        return Applied::refused;
    // One look at each held task, against the few sent: a map of every held
    // id, built for each change, cost more than the rest of applying it.
    constexpr std::size_t kNone = std::size_t(-1);
    std::unordered_map<std::string_view, std::size_t> sent; // to the sent task, kNone for a removed one
    sent.reserve(changes.tasks.size() + changes.removed.size());
    for (std::size_t i = 0; i < changes.tasks.size(); ++i)
        if (!sent.emplace(changes.tasks[i].id, i).second)
            return Applied::refused;
    for (const std::string &id : changes.removed)
        sent.emplace(id, kNone);
    // For a new order, the sent tasks each task that did not change is
    // followed by, and those before every other.
    std::unordered_map<std::string_view, std::vector<std::size_t>> followers;
    std::vector<std::size_t> first;
    if (changes.placedAfter) {
        for (std::size_t i = 0; i < changes.tasks.size(); ++i) {
            const std::string &after = (*changes.placedAfter)[i];
            if (after.empty())
                first.push_back(i);
            else if (sent.contains(after))
                return Applied::refused; // a task that changed or went holds no place
            else
                followers[after].push_back(i);
        }
    }
    // Where each sent task stood, which held tasks go, and where the tasks
    // that place others stand: all found before anything moves, so a refusal
    // leaves the workspace as it was.
    struct Anchor
    {
        std::size_t at;                         // where it stands
        std::size_t keptBefore;                 // the tasks kept before it
        const std::vector<std::size_t> *placed; // the sent tasks after it
    };
    std::vector<std::size_t> heldAt(changes.tasks.size(), kNone);
    std::vector<bool> gone(workspace.tasks.size(), false);
    std::vector<Anchor> anchors;
    std::size_t goneCount = 0;
    std::size_t removedHeld = 0;
    FewIds named;
    for (const auto &[id, at] : sent)
        named.add(id);
    for (const auto &[id, placed] : followers)
        named.add(id);
    for (std::size_t at = 0; at < workspace.tasks.size(); ++at) {
        const std::string &id = workspace.tasks[at].id;
        if (!named.mayHold(id))
            continue;
        if (const auto it = sent.find(id); it != sent.end()) {
            gone[at] = true;
            ++goneCount;
            if (it->second == kNone)
                ++removedHeld;
            else
                heldAt[it->second] = at;
        } else if (!followers.empty()) {
            if (const auto f = followers.find(id); f != followers.end())
                anchors.push_back({at, at - goneCount, &f->second});
        }
    }
    if (anchors.size() != followers.size())
        return Applied::refused;
    const bool anyNew = std::ranges::find(heldAt, kNone) != heldAt.end();
    // The tasks that did not change keep their order among themselves: the
    // order moved only if a task came or went, or a sent one stands elsewhere.
    bool moved = anyNew || removedHeld > 0;
    if (!changes.placedAfter && moved)
        return Applied::refused; // without a new order nothing came or went
    if (changes.placedAfter && !moved) {
        std::size_t placedBefore = first.size();
        for (std::size_t j = 0; j < first.size(); ++j)
            moved = moved || heldAt[first[j]] != j;
        for (const Anchor &anchor : anchors) {
            for (std::size_t j = 0; j < anchor.placed->size(); ++j)
                moved = moved || heldAt[(*anchor.placed)[j]] != anchor.keptBefore + 1 + placedBefore + j;
            placedBefore += anchor.placed->size();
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
    const bool restChanged = !(next == workspace);
    next.revision = revision;
    if (moved) {
        // In the lists held, not new ones: the tasks that did not change
        // close up over those that changed or went, in their order; then,
        // from the end, each steps back to make room for the sent tasks
        // placed after it. Only the stretch between the first and the last
        // place that changed moves, and nothing is allocated unless the
        // lists grow.
        const std::size_t kept = tasks.size() - goneCount;
        const auto firstGone = std::ranges::find(gone, true);
        for (std::size_t at = static_cast<std::size_t>(firstGone - gone.begin()), into = at; at < tasks.size(); ++at) {
            if (gone[at])
                continue;
            tasks[into] = std::move(tasks[at]);
            order[into] = std::move(order[at]);
            ++into;
        }
        const std::size_t size = kept + changes.tasks.size();
        tasks.resize(size);
        order.resize(size);
        std::size_t to = size; // one past the next place to fill, from the end
        const auto place = [&](std::size_t i) {
            --to;
            order[to] = changes.tasks[i].id;
            tasks[to] = std::move(changes.tasks[i]);
        };
        auto anchor = anchors.rbegin();
        for (std::size_t from = kept; from > 0 && to > from;) {
            --from;
            if (anchor != anchors.rend() && anchor->keptBefore == from) {
                for (auto i = anchor->placed->rbegin(); i != anchor->placed->rend(); ++i)
                    place(*i);
                ++anchor;
            }
            if (--to != from) {
                tasks[to] = std::move(tasks[from]);
                order[to] = std::move(order[from]);
            }
        }
        for (auto i = first.rbegin(); i != first.rend(); ++i)
            place(*i);
    } else {
        // Every task where it stood: the held ones keep their addresses.
        for (std::size_t i = 0; i < heldAt.size(); ++i)
            tasks[heldAt[i]] = std::move(changes.tasks[i]);
    }
    next.tasks = std::move(tasks);
    next.allTasksOrder = std::move(order);
    next.changes = std::move(changes.changes);
    workspace = std::move(next);
    if (restChanged)
        return Applied::changed;
    if (moved)
        return Applied::tasksMoved;
    return changes.tasks.empty() ? Applied::unchanged : Applied::tasksInPlace;
}

std::vector<TaskChange> taskChangesOf(const WorkspaceChanges &changes)
{
    std::vector<TaskChange> out;
    out.reserve(changes.tasks.size() + changes.removed.size());
    // Sent in the order of the tasks; a change the log left out, or one out
    // of step with them, counts the task whole.
    for (std::size_t i = 0; i < changes.tasks.size(); ++i) {
        const std::string &id = changes.tasks[i].id;
        if (i < changes.taskChanges.size() && changes.taskChanges[i].id == id)
            out.push_back(changes.taskChanges[i]);
        else
            out.push_back(TaskChange{.id = id, .fields = std::nullopt});
    }
    for (const std::string &id : changes.removed)
        out.push_back(TaskChange{.id = id, .fields = std::nullopt});
    return out;
}

} // namespace quillmere
