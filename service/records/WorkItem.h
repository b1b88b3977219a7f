#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/taskviews/IssueType.h"
#include "service/records/Rgb.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere {

namespace json = pairwell::json;

// The board columns; the stored text is also the column's title.
enum class WorkStatus { todo, sent, working, done };

inline constexpr std::array<WorkStatus, 4> kAllWorkStatuses{WorkStatus::todo, WorkStatus::sent, WorkStatus::working,
                                                            WorkStatus::done};

constexpr json::EnumTable<WorkStatus, 4> enumTexts(json::Tag<WorkStatus>)
{
    return {{
        {WorkStatus::todo, "To do"},
        {WorkStatus::sent, "Sent to agent"},
        {WorkStatus::working, "In progress"},
        {WorkStatus::done, "Done"},
    }};
}

inline std::string_view displayTitle(WorkStatus status)
{
    return json::textOf(status);
}

enum class Priority { urgent, high, medium, low, none };

inline constexpr std::array<Priority, 5> kAllPriorities{Priority::urgent, Priority::high, Priority::medium,
                                                        Priority::low, Priority::none};

constexpr json::EnumTable<Priority, 5> enumTexts(json::Tag<Priority>)
{
    return {{
        {Priority::urgent, "Urgent"},
        {Priority::high, "High"},
        {Priority::medium, "Medium"},
        {Priority::low, "Low"},
        {Priority::none, "None"},
    }};
}

// What badges and menus show: "No priority" for `none`, whose stored text is "None".
std::string_view label(Priority priority);
// The case's place in `kAllPriorities`: urgent 0 … none 4.
int rank(Priority priority);
// The badge colour on a dark (graphite) or light surface. None for `none`:
// that badge takes the palette's secondary text colour.
std::optional<Rgb> color(Priority priority, bool dark);

// A task as the workspace service holds it. Time fields and `dueDate` stay the
// service's text; readers that need an instant parse them with
// `pairwell::TaskCreationOrder::date`.
struct WorkItem
{
    std::string id;
    std::optional<std::string> taskKey; // absent: the views show no key
    std::string boardId;
    std::string title;
    std::string notes;
    std::optional<std::string> planMarkdown;
    std::optional<pairwell::IssueType> issueType;
    WorkStatus status = WorkStatus::todo;
    Priority priority = Priority::none;
    std::string definitionOfDone;
    std::optional<std::string> dueDate;
    std::int64_t commentCount = 0;
    std::int64_t imageCount = 0;
    std::int64_t position = 0;
    bool deleted = false;
    std::optional<std::string> deletedAt;
    std::optional<std::string> archivedAt; // present means archived
    std::int64_t revision = 0;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> recordedCompletionAt;

    friend bool operator==(const WorkItem &, const WorkItem &) = default;
};

WorkItem decode(const json::Value &v, const json::Path &p, json::Tag<WorkItem>);
json::Value encode(const WorkItem &item);

} // namespace quillmere
