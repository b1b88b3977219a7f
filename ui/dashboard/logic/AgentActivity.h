#pragma once

// The dashboard's agent activity: which tasks have an agent run, what each
// run needs from the user, which snoozes apply, and the tab, search and
// order of the list. Pure functions of the snapshot, the panel's state and
// an injected "now".

#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"
#include "service/records/Workspace.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::dashboard {

// The tabs, in their order.
enum class Phase { needsYou, working, settled };
inline constexpr std::array<Phase, 3> kAllPhases{Phase::needsYou, Phase::working, Phase::settled};
// "Needs you", "Working", "Settled".
std::string_view title(Phase phase);
std::optional<Phase> phaseNamed(std::string_view title);

// One task with its run and attention preference.
struct ActivityEntry
{
    const WorkItem *task = nullptr;
    const AgentRun *run = nullptr;
    const AgentAttentionPreference *preference = nullptr;

    const std::string &id() const { return task->id; }
    bool pinned() const { return preference && preference->pinned.value_or(false); }
};

using Instant = pairwell::TaskCreationOrder::Instant;

// The entries of the given tasks (the page's active tasks), in their order:
// the assigned run when the snapshot lists it, else the first run listed for
// the task; a task without a run has no entry.
std::vector<ActivityEntry> activityEntries(const Workspace *workspace, const std::vector<const WorkItem *> &tasks);
Phase phaseOf(const AgentRun &run);
// When the entry's snooze ends, if it applies to the run's current request.
std::optional<Instant> wake(const ActivityEntry &entry);


struct ActivityState
{
    std::optional<Phase> selected;
    QString query;
};

// What the panel shows at `now`.
struct ActivityContent
{
    std::array<int, 3> counts{}; // per phase, snoozed entries left out, the query ignored
    Phase phase = Phase::needsYou;
    std::vector<ActivityEntry> list;
    std::vector<ActivityEntry> snoozed; // matching the query, in entry order
    bool searching = false;             // the trimmed query is not empty

    int count(Phase p) const { return counts[std::size_t(p)]; }
};

// `projectName` names a board by its id, as the model does.
ActivityContent activity(const std::vector<ActivityEntry> &entries, const ActivityState &state, Instant now,
                         const std::function<QString(const std::string &)> &projectName);
QString emptyMessage(Phase phase, bool searching);

// The instant a wall-clock time names in `zone`: in a daylight-saving gap
// the first time after it, for a repeated time the first of the two.
std::optional<QDateTime> atWallTime(QDate day, QTime time, const QTimeZone &zone);
// The end of "Snooze until tomorrow": one day after `now` in `zone`, at
// 09:00:00; a time in a daylight-saving gap moves to the next existing
// time, a repeated one takes the first. None when no such time exists.
std::optional<QDateTime> tomorrowMorning(const QDateTime &now, const QTimeZone &zone);
// The snooze end as written: UTC, whole seconds, "Z".
QString snoozeText(const QDateTime &moment);

} // namespace quillmere::dashboard
