#include "model/AgentChat.h"

#include <QDir>

#include <string_view>
#include <utility>

namespace quillmere {

namespace {

std::string operationLabel(const std::string &name)
{
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"create_task", "Added task"},
        {"update_task", "Updated task"},
        {"move_task", "Moved task"},
        {"trash_task", "Moved task to Trash"},
        {"restore_task", "Restored task"},
        {"add_task_activity", "Added activity"},
        {"add_task_comment", "Added activity"},
        {"create_board", "Created project"},
        {"rename_board", "Renamed project"},
    };
    for (const auto &[op, label] : kLabels) {
        if (op == name)
            return std::string(label);
    }
    return name;
}

} // namespace

std::string agentActivityLabel(const std::string &name, const std::optional<std::string> &title)
{
    std::string label = operationLabel(name);
    if (title)
        label += " · " + *title;
    return label;
}

AgentChat::AgentChat(QString profile, QObject *parent)
    : QObject(parent), m_historyPath(QDir(profile).filePath(QStringLiteral("agent-chat-history.json")))
{
}

void AgentChat::record(const std::string &name, const std::optional<std::string> &title)
{
    m_activity.push_back(agentActivityLabel(name, title));
    emit activityChanged();
}

} // namespace quillmere
