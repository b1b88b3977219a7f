#include "pairwell/taskviews/TaskActivity.h"

#include "pairwell/taskviews/PageMerge.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace pairwell {

namespace {

// Both lists' entries, each id once, newest first: of an entry both hold,
// the copy in `kept`.
std::vector<TaskActivityEntry> united(const std::vector<TaskActivityEntry> &kept,
                                      const std::vector<TaskActivityEntry> &others)
{
    return detail::mergeEntries(kept, others, [](const TaskActivityEntry &e) { return e.sequence; });
}

// The receiver's series with the argument's cursor, which reaches further back.
TaskActivityPage joined(const TaskActivityPage &receiver, const TaskActivityPage &argument,
                        std::vector<TaskActivityEntry> entries)
{
    return TaskActivityPage{.taskID = receiver.taskID,
                            .revision = std::max(receiver.revision, argument.revision),
                            .entries = std::move(entries),
                            .nextBefore = argument.nextBefore,
                            .commentID = receiver.commentID};
}

} // namespace

std::string_view TaskActivityEntry::symbol() const
{
    if (kind == "agent")
        return "sparkles";
    if (kind == "comment")
        return "bubble.left";
    if (kind == "legacy")
        return "clock.arrow.circlepath";
    if (kind == "restore")
        return "arrow.uturn.backward";
    return "arrow.left.arrow.right";
}

bool TaskActivityPage::isSameSeries(const TaskActivityPage &other) const
{
    return taskID == other.taskID && commentID == other.commentID;
}

TaskActivityPage TaskActivityPage::merging(const TaskActivityPage &other) const
{
    if (!isSameSeries(other))
        return *this;
    // An entry both pages hold reads as the newer reply has it: it may have
    // been edited since the shown page came.
    return joined(*this, other, united(other.entries, entries));
}

TaskActivityPage TaskActivityPage::keepingOlder(const TaskActivityPage &earlier) const
{
    if (!isSameSeries(earlier) || !nextBefore)
        return *this;
    std::unordered_set<std::string_view> earlierIDs;
    earlierIDs.reserve(earlier.entries.size());
    for (const TaskActivityEntry &entry : earlier.entries)
        earlierIDs.insert(entry.id);
    const auto known = [&](const TaskActivityEntry &entry) { return earlierIDs.contains(entry.id); };
    // A restore the earlier page has not seen rewrote what lies below it.
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const TaskActivityEntry &e) { return e.kind == "restore" && !known(e); }))
        return *this;
    // The fresh page is the newer one: its copies stay.
    if (std::any_of(entries.begin(), entries.end(), known))
        return joined(*this, earlier, united(entries, earlier.entries));
    const std::int64_t lastSequence = entries.empty() ? 0 : entries.back().sequence;
    const bool adjoin = !earlier.entries.empty() && lastSequence != std::numeric_limits<std::int64_t>::min()
                        && earlier.entries.front().sequence == lastSequence - 1;
    if (adjoin)
        return joined(*this, earlier, united(entries, earlier.entries));
    return *this;
}

json::Value encode(const TaskActivityImage &image)
{
    return json::encodeFields(image);
}

json::Value encode(const TaskActivityEntry &entry)
{
    return json::encodeFields(entry);
}

json::Value encode(const TaskActivityPage &page)
{
    return json::encodeFields(page);
}

} // namespace pairwell
