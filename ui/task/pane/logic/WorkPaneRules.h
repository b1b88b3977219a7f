#pragma once

#include "service/records/AgentRun.h"
#include "service/records/Workspace.h"
#include "ui/task/pane/logic/TaskScreenSettings.h"

#include <QKeySequence>
#include <QString>

#include <string>
#include <vector>

namespace quillmere::task {

// The centred notice a tab shows when it has nothing to show or failed to
// load: a symbol name, a heading and a sentence.
struct PaneNotice
{
    QString symbol;
    QString title;
    QString message;

    friend bool operator==(const PaneNotice &, const PaneNotice &) = default;
};

// The run whose logs and preview address the pane passes on: the one the
// snapshot assigns to the task, else the task's first in the snapshot's
// order; none before the first snapshot.
const AgentRun *paneRun(const Workspace *workspace, const std::string &taskId);

// The tab buttons shown, in order: Ask only while the agent connection is
// ready.
std::vector<TaskWorkTab> offeredTabs(const Workspace *workspace);

// The key that opens a tab (none for Details). The task screen installs
// these and the tab buttons name them, so the two never disagree.
QKeySequence tabShortcut(TaskWorkTab tab);
// "Changes  Ctrl+Shift+D"; a tab without a shortcut is its title alone.
QString tabHelpText(TaskWorkTab tab);

// What the content area holds, and the identity its state lives by: a
// different value means the old content goes and a new one starts empty.
struct PaneContent
{
    enum class Kind { details, changes, logs, preview, previewWithLogs, ask };
    Kind kind = Kind::details;
    std::string identity;     // empty for Ask, which shows the same chat for every task
    std::string logsIdentity; // the docked logs: apart from the Logs tab's

    friend bool operator==(const PaneContent &, const PaneContent &) = default;
};
PaneContent paneContent(TaskWorkTab tab, bool docksLogs, const std::string &taskId);

} // namespace quillmere::task
