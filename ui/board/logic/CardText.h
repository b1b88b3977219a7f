#pragma once

#include "service/records/Workspace.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::board::CardText {

// What a task card shows, derived from the task and the snapshot alone.

inline constexpr int kNotesPreviewLength = 220; // user-perceived characters

// The notes in one line: the body of imported notes, whitespace runs as one
// space, at most 220 characters. Empty when there is nothing to show.
QString notesPreview(std::string_view notes);

// The run assigned to the task in the snapshot, if any.
const AgentRun *assignedRun(const Workspace *workspace, const std::string &taskId);
// The agent of the task's assigned run, else of its newest listed run: the
// service assigns no run to a finished task, yet an agent did its work.
std::optional<Agent> worker(const Workspace *workspace, const std::string &taskId);

// The due date reads in the danger colour when it is today or past.
bool dueIsPressing(const QString &todayKey, const std::optional<std::string> &dueDate);

// "Created " and the creation day, when `createdAt` is a readable time.
std::optional<QString> createdText(const std::string &createdAt);

// The card's accessible name: "KEY, Title" or the title.
QString accessibleName(const WorkItem &item);
// Status, priority, the run's state ("Needs you" when it waits for the
// user) and the creation day, joined with ", ".
QString accessibleHint(const WorkItem &item, const AgentRun *run);

// The statuses the card's "Move to" menu offers, in column order.
std::vector<WorkStatus> moveTargets(WorkStatus current, const Workspace *workspace);

// The agent connection of a loaded snapshot is ready.
bool agentConnectionReady(const Workspace *workspace);

} // namespace quillmere::board::CardText

namespace quillmere::board {

// The state an agent run's indicator shows.
enum class BexilState { working, needsInput, inactive };

BexilState bexilState(const AgentRun &run);

// The run status line's text: the run's label, or "Needs you". `thinking`
// marks the working run whose label gleams.
struct RunStatusLine
{
    QString text;
    bool emphasised = false; // text colour rather than muted
    bool thinking = false;

    friend bool operator==(const RunStatusLine &, const RunStatusLine &) = default;
};

RunStatusLine runStatusLine(const AgentRun &run);

} // namespace quillmere::board
