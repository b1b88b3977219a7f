#include "pairwell/taskviews/TaskActivity.h"

#include "pairwell/taskviews/Coding.h"
#include "pairwell/taskviews/PageMerge.h"
#include "pairwell/taskviews/TaskDates.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace pairwell {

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

std::string TaskActivityEntry::dateLabel() const
{
    return taskTimeLabel(createdAt);
}

bool TaskActivityPage::isSameSeries(const TaskActivityPage &other) const
{
    return taskID == other.taskID && commentID == other.commentID;
}

TaskActivityPage TaskActivityPage::merging(const TaskActivityPage &other) const
{
    if (!isSameSeries(other))
        return *this;
    return TaskActivityPage{
        .taskID = taskID,
        .revision = std::max(revision, other.revision),
        .entries = detail::mergeEntries(entries, other.entries, [](const TaskActivityEntry &e) { return e.sequence; }),
        .nextBefore = other.nextBefore,
        .commentID = commentID};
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
    if (std::any_of(entries.begin(), entries.end(), known))
        return merging(earlier);
    const std::int64_t lastSequence = entries.empty() ? 0 : entries.back().sequence;
    const bool adjoin = !earlier.entries.empty() && lastSequence != std::numeric_limits<std::int64_t>::min()
                        && earlier.entries.front().sequence == lastSequence - 1;
    if (adjoin)
        return merging(earlier);
    return *this;
}

TaskActivityImage decode(const json::Value &v, const json::Path &p, json::Tag<TaskActivityImage>)
{
    const json::Object o(v, p);
    return TaskActivityImage{.id = o.required<std::string>("id"),
                             .name = o.required<std::string>("name"),
                             .mimeType = o.required<std::string>("mimeType")};
}

json::Value encode(const TaskActivityImage &image)
{
    return json::Value{{"id", image.id}, {"name", image.name}, {"mimeType", image.mimeType}};
}

TaskActivityEntry decode(const json::Value &v, const json::Path &p, json::Tag<TaskActivityEntry>)
{
    const json::Object o(v, p);
    return TaskActivityEntry{.id = o.required<std::string>("id"),
                             .sequence = o.required<std::int64_t>("sequence"),
                             .createdAt = o.required<std::string>("createdAt"),
                             .actor = o.required<std::string>("actor"),
                             .kind = o.required<std::string>("kind"),
                             .summary = o.required<std::string>("summary"),
                             .detail = o.required<std::string>("detail"),
                             .images = o.required<std::vector<TaskActivityImage>>("images")};
}

json::Value encode(const TaskActivityEntry &entry)
{
    return json::Value{{"id", entry.id},
                       {"sequence", entry.sequence},
                       {"createdAt", entry.createdAt},
                       {"actor", entry.actor},
                       {"kind", entry.kind},
                       {"summary", entry.summary},
                       {"detail", entry.detail},
                       {"images", coding::value(entry.images)}};
}

TaskActivityPage decode(const json::Value &v, const json::Path &p, json::Tag<TaskActivityPage>)
{
    const json::Object o(v, p);
    return TaskActivityPage{.taskID = o.required<std::string>("taskID"),
                            .revision = o.required<std::int64_t>("revision"),
                            .entries = o.required<std::vector<TaskActivityEntry>>("entries"),
                            .nextBefore = o.optional<std::int64_t>("nextBefore"),
                            .commentID = o.optional<std::string>("commentID")};
}

json::Value encode(const TaskActivityPage &page)
{
    json::Value out{{"taskID", page.taskID}, {"revision", page.revision}, {"entries", coding::value(page.entries)}};
    coding::putOptional(out, "nextBefore", page.nextBefore);
    coding::putOptional(out, "commentID", page.commentID);
    return out;
}

} // namespace pairwell
