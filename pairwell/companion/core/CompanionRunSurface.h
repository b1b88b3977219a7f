#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Dates.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace pairwell {

// The three kinds of agent run that want the user's attention.
enum class CompanionRunFilter { needsYou, working, review };

inline constexpr std::array<CompanionRunFilter, 3> kAllCompanionRunFilters{
    CompanionRunFilter::needsYou, CompanionRunFilter::working, CompanionRunFilter::review};

constexpr json::EnumTable<CompanionRunFilter, 3> enumTexts(json::Tag<CompanionRunFilter>)
{
    return {{
        {CompanionRunFilter::needsYou, "needs-you"},
        {CompanionRunFilter::working, "working"},
        {CompanionRunFilter::review, "review"},
    }};
}

std::string_view title(CompanionRunFilter filter);

// Whether a phone task counts under the filter: not archived, its run in the
// filter's phase, and (except for needsYou, where a done task whose run asks
// for input still counts) not done. Generic over the phone's task type, which
// lives with the phone's data model: it reads `archivedAt`, `status`
// (`::done`) and `runSummary->phase` (`::needsInput`, `::working`,
// `::review`).
template <class PhoneTask> bool includes(CompanionRunFilter filter, const PhoneTask &task)
{
    if (task.archivedAt)
        return false;
    using Status = std::remove_cvref_t<decltype(task.status)>;
    if (filter != CompanionRunFilter::needsYou && task.status == Status::done)
        return false;
    if (!task.runSummary)
        return false;
    using Phase = std::remove_cvref_t<decltype(task.runSummary->phase)>;
    switch (filter) {
    case CompanionRunFilter::needsYou:
        return task.runSummary->phase == Phase::needsInput;
    case CompanionRunFilter::working:
        return task.runSummary->phase == Phase::working;
    case CompanionRunFilter::review:
        return task.runSummary->phase == Phase::review;
    }
    return false;
}

// Where to open: one task, or the list of one filter's tasks. Its outside
// form is a URL in the application's scheme.
struct CompanionRunSurfaceRoute
{
    struct Task
    {
        Uuid taskID;
        friend bool operator==(const Task &, const Task &) = default;
    };
    struct List
    {
        CompanionRunFilter filter = CompanionRunFilter::needsYou;
        friend bool operator==(const List &, const List &) = default;
    };
    using Destination = std::variant<Task, List>;

    Uuid workspaceID;
    Destination destination = List{};

    // "quillmere://run-status/<workspace>/task/<task>" or
    // "quillmere://run-status/<workspace>/list/<filter>", UUIDs in lower case.
    std::optional<std::string> url() const;
    // The route of a URL of exactly one of those two forms (UUIDs in either
    // case), or none.
    static std::optional<CompanionRunSurfaceRoute> fromUrl(std::string_view url);

    friend bool operator==(const CompanionRunSurfaceRoute &, const CompanionRunSurfaceRoute &) = default;
};

// A summary of the runs that want attention, from the phone's projection.
struct CompanionRunSurfaceSnapshot
{
    struct Count
    {
        std::int64_t total = 0;
        std::optional<Uuid> singleTaskID; // the one included task, when its id reads as a UUID
        friend bool operator==(const Count &, const Count &) = default;
    };

    Uuid workspaceID;
    std::int64_t revision = 0;
    CompanionDate hostUpdatedAt;
    CompanionDate observedAt;
    std::map<CompanionRunFilter, Count> counts;

    // Generic over the phone's snapshot type: reads `workspaceID`,
    // `revision`, `updatedAt` and `tasks` (each with `id` as text).
    template <class PhoneSnapshot>
    static CompanionRunSurfaceSnapshot make(const PhoneSnapshot &workspace, CompanionDate observedAt);

    CompanionRunSurfaceRoute destination(CompanionRunFilter filter) const;

    friend bool operator==(const CompanionRunSurfaceSnapshot &, const CompanionRunSurfaceSnapshot &) = default;
};

namespace detail {
// The projection's date, whichever seconds-since-2001 value type (or clock
// time) the phone's model keeps it in.
template <class Date> CompanionDate companionDate(const Date &date)
{
    if constexpr (std::is_same_v<Date, json::SystemTime>)
        return CompanionDate::fromSystemTime(date);
    else
        return CompanionDate{date.secondsSince2001};
}
} // namespace detail

template <class PhoneSnapshot>
CompanionRunSurfaceSnapshot CompanionRunSurfaceSnapshot::make(const PhoneSnapshot &workspace, CompanionDate observedAt)
{
    CompanionRunSurfaceSnapshot out{.workspaceID = workspace.workspaceID,
                                    .revision = workspace.revision,
                                    .hostUpdatedAt = detail::companionDate(workspace.updatedAt),
                                    .observedAt = observedAt,
                                    .counts = {}};
    for (const auto filter : kAllCompanionRunFilters) {
        Count count;
        const std::string *single = nullptr;
        for (const auto &task : workspace.tasks)
            if (includes(filter, task)) {
                ++count.total;
                single = &task.id;
            }
        if (count.total == 1)
            count.singleTaskID = Uuid::parse(*single);
        out.counts.emplace(filter, count);
    }
    return out;
}

constexpr auto fieldsOf(json::Tag<CompanionRunSurfaceSnapshot::Count>)
{
    using T = CompanionRunSurfaceSnapshot::Count;
    return std::tuple{json::field("total", &T::total), json::field("singleTaskID", &T::singleTaskID)};
}

// `counts` as an array alternating a filter's wire string and its count.
std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count>
decode(const json::Value &v, const json::Path &p,
       json::Tag<std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count>>);
json::Value encode(const std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count> &counts);

// Dates as seconds since 2001.
constexpr auto fieldsOf(json::Tag<CompanionRunSurfaceSnapshot>)
{
    using json::field;
    using T = CompanionRunSurfaceSnapshot;
    return std::tuple{field("workspaceID", &T::workspaceID), field("revision", &T::revision),
                      field("macUpdatedAt", &T::hostUpdatedAt), field("observedAt", &T::observedAt),
                      field("counts", &T::counts)};
}

json::Value encode(const CompanionRunSurfaceSnapshot &snapshot);

} // namespace pairwell

template <> struct std::hash<pairwell::CompanionRunSurfaceRoute>
{
    std::size_t operator()(const pairwell::CompanionRunSurfaceRoute &route) const noexcept;
};
