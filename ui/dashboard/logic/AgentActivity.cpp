#include "ui/dashboard/logic/AgentActivity.h"

#include "pairwell/ordering/TextOrder.h"

#include <algorithm>
#include <unordered_map>

namespace quillmere::dashboard {

std::string_view title(Phase phase)
{
    switch (phase) {
    case Phase::needsYou:
        return "Needs you";
    case Phase::working:
        return "Working";
    case Phase::settled:
        return "Settled";
    }
    return {};
}

std::optional<Phase> phaseNamed(std::string_view text)
{
    for (const Phase phase : kAllPhases)
        if (title(phase) == text)
            return phase;
    return std::nullopt;
}

std::vector<ActivityEntry> activityEntries(const Workspace *workspace, const std::vector<const WorkItem *> &tasks)
{
    std::vector<ActivityEntry> entries;
    if (!workspace)
        return entries;
    std::unordered_map<std::string_view, const AgentRun *> byId, byTask;
    byId.reserve(workspace->agentRuns.size());
    byTask.reserve(workspace->agentRuns.size());
    for (const auto &run : workspace->agentRuns) {
        byId.emplace(run.id, &run); // the first listed wins
        byTask.emplace(run.taskId, &run);
    }
    for (const WorkItem *task : tasks) {
        const AgentRun *run = nullptr;
        if (const auto assigned = workspace->agentAssignments.find(task->id);
            assigned != workspace->agentAssignments.end())
            if (const auto it = byId.find(assigned->second); it != byId.end())
                run = it->second;
        if (!run)
            if (const auto it = byTask.find(task->id); it != byTask.end())
                run = it->second;
        if (!run)
            continue;
        const AgentAttentionPreference *preference = nullptr;
        if (workspace->agentAttention)
            if (const auto it = workspace->agentAttention->find(task->id); it != workspace->agentAttention->end())
                preference = &it->second;
        entries.push_back({.task = task, .run = run, .preference = preference});
    }
    return entries;
}

Phase phaseOf(const AgentRun &run)
{
    if (run.needsUser())
        return Phase::needsYou;
    if (run.isActive())
        return Phase::working;
    return Phase::settled;
}

std::optional<Instant> wake(const ActivityEntry &entry)
{
    const AgentRun &run = *entry.run;
    const AgentAttentionPreference *p = entry.preference;
    if (phaseOf(run) != Phase::needsYou || !p || p->snoozedRunId != run.id)
        return std::nullopt;
    if (run.approval ? p->snoozedApprovalId != run.approval->id : p->snoozedApprovalId.has_value())
        return std::nullopt;
    if (!p->snoozeUntil)
        return std::nullopt;
    return pairwell::TaskCreationOrder::date(*p->snoozeUntil);
}

namespace {

// Decomposed, marks dropped, case-folded: "Résumé" and "RESUME" meet.
QString loose(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining
            && c.category() != QChar::Mark_Enclosing)
            out.append(c);
    return out.toCaseFolded();
}

bool matches(const ActivityEntry &entry, const QString &looseQuery,
             const std::function<QString(const std::string &)> &projectName)
{
    if (looseQuery.isEmpty())
        return true;
    const WorkItem &task = *entry.task;
    return loose(QString::fromUtf8(task.title)).contains(looseQuery)
           || loose(QString::fromUtf8(task.taskKey.value_or(task.id))).contains(looseQuery)
           || loose(projectName(task.boardId)).contains(looseQuery)
           || loose(QString::fromUtf8(displayTitle(entry.run->agent))).contains(looseQuery);
}

} // namespace

ActivityContent activity(const std::vector<ActivityEntry> &entries, const ActivityState &state, Instant now,
                         const std::function<QString(const std::string &)> &projectName)
{
    ActivityContent content;
    const QString query = loose(state.query.trimmed());
    content.searching = !query.isEmpty();
    std::array<std::vector<ActivityEntry>, 3> groups;
    for (const auto &entry : entries) {
        const auto until = wake(entry);
        if (until && *until > now) {
            if (matches(entry, query, projectName))
                content.snoozed.push_back(entry);
            continue;
        }
        groups[std::size_t(phaseOf(*entry.run))].push_back(entry);
    }
    for (const Phase phase : kAllPhases)
        content.counts[std::size_t(phase)] = int(groups[std::size_t(phase)].size());
    content.phase = Phase::needsYou;
    if (state.selected)
        content.phase = *state.selected;
    else
        for (const Phase phase : kAllPhases)
            if (!groups[std::size_t(phase)].empty()) {
                content.phase = phase;
                break;
            }
    for (const auto &entry : groups[std::size_t(content.phase)])
        if (matches(entry, query, projectName))
            content.list.push_back(entry);
    struct Keyed
    {
        ActivityEntry entry;
        Instant updated;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(content.list.size());
    for (const auto &entry : content.list)
        keyed.push_back({entry, pairwell::TaskCreationOrder::date(entry.run->updatedAt.value_or(""))
                                    .value_or(pairwell::TaskCreationOrder::kDistantPast)});
    const bool oldestFirst = content.phase == Phase::needsYou;
    std::stable_sort(keyed.begin(), keyed.end(), [oldestFirst](const Keyed &a, const Keyed &b) {
        if (a.entry.pinned() != b.entry.pinned())
            return a.entry.pinned();
        if (a.updated != b.updated)
            return oldestFirst ? a.updated < b.updated : a.updated > b.updated;
        return pairwell::compareCanonically(a.entry.id(), b.entry.id()) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        content.list[i] = keyed[i].entry;
    return content;
}

QString emptyMessage(Phase phase, bool searching)
{
    if (searching)
        return QStringLiteral("No agent tasks match your search.");
    switch (phase) {
    case Phase::needsYou:
        return QStringLiteral("No requests need your attention.");
    case Phase::working:
        return QStringLiteral("No agents running.");
    case Phase::settled:
        return QStringLiteral("No settled conversations.");
    }
    return {};
}

std::optional<QDateTime> atWallTime(QDate day, QTime time, const QTimeZone &zone)
{
    if (!day.isValid() || !time.isValid() || !zone.isValid())
        return std::nullopt;
    // The wall time read as if it were UTC; each offset the zone has near it
    // names one candidate instant, which exists when the zone agrees.
    const QDateTime wall(day, time, QTimeZone::utc());
    std::optional<QDateTime> first;
    for (const qint64 around : {-86400, 0, 86400}) {
        const int offset = zone.offsetFromUtc(wall.addSecs(around));
        const QDateTime candidate = wall.addSecs(-offset);
        if (zone.offsetFromUtc(candidate) == offset && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return first->toTimeZone(zone);
    // In a gap: the first time that exists after it, where the zone's clocks jump.
    const QTimeZone::OffsetData next = zone.nextTransition(wall.addSecs(-86400));
    if (!next.atUtc.isValid())
        return std::nullopt;
    return next.atUtc.toTimeZone(zone);
}

std::optional<QDateTime> tomorrowMorning(const QDateTime &now, const QTimeZone &zone)
{
    const QDate tomorrow = now.toTimeZone(zone).date().addDays(1);
    return atWallTime(tomorrow, QTime(9, 0, 0), zone);
}

QString snoozeText(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace quillmere::dashboard
