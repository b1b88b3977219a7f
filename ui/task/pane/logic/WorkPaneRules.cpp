#include "ui/task/pane/logic/WorkPaneRules.h"

#include "service/records/TaskRun.h"

namespace quillmere::task {

const AgentRun *paneRun(const Workspace *workspace, const std::string &taskId)
{
    // The conversation attributes a run to its task by the same rule.
    return latestRun(workspace, taskId);
}

std::vector<TaskWorkTab> offeredTabs(const Workspace *workspace)
{
    std::vector<TaskWorkTab> tabs;
    for (const auto &[tab, text] : kTaskWorkTabs)
        if (tab != TaskWorkTab::ask || (workspace && workspace->agentConnectionReady == true))
            tabs.push_back(tab);
    return tabs;
}

QKeySequence tabShortcut(TaskWorkTab tab)
{
    switch (tab) {
    case TaskWorkTab::details:
        return {};
    case TaskWorkTab::changes:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    case TaskWorkTab::logs:
        return QKeySequence(Qt::CTRL | Qt::Key_J);
    case TaskWorkTab::preview:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
    case TaskWorkTab::ask:
        return QKeySequence(Qt::CTRL | Qt::Key_Semicolon);
    }
    return {};
}

QString tabHelpText(TaskWorkTab tab)
{
    const QKeySequence keys = tabShortcut(tab);
    if (keys.isEmpty())
        return titleOf(tab);
    // Portable text: "Ctrl+Shift+D" whatever the user's language.
    return titleOf(tab) + QStringLiteral("  ") + keys.toString(QKeySequence::PortableText);
}

PaneContent paneContent(TaskWorkTab tab, bool docksLogs, const std::string &taskId)
{
    using Kind = PaneContent::Kind;
    switch (tab) {
    case TaskWorkTab::details:
        return {.kind = Kind::details, .identity = taskId, .logsIdentity = {}};
    case TaskWorkTab::changes:
        return {.kind = Kind::changes, .identity = taskId, .logsIdentity = {}};
    case TaskWorkTab::logs:
        return {.kind = Kind::logs, .identity = taskId, .logsIdentity = taskId};
    case TaskWorkTab::preview:
        if (docksLogs)
            return {.kind = Kind::previewWithLogs, .identity = taskId, .logsIdentity = taskId + ":docked"};
        return {.kind = Kind::preview, .identity = taskId, .logsIdentity = {}};
    case TaskWorkTab::ask:
        return {.kind = Kind::ask, .identity = {}, .logsIdentity = {}};
    }
    return {};
}

} // namespace quillmere::task
