#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The workspace-wide chat with one coding agent. The model creates it for the
// profile and forwards the service's chat-activity events to it; the chat
// itself (history, requests) is built on top of this.
class AgentChat : public QObject
{
    Q_OBJECT

public:
    // The history lives in "agent-chat-history.json" in the profile folder.
    explicit AgentChat(QString profile, QObject *parent = nullptr);

    // Adds one activity entry for an agent's workspace change.
    void record(const std::string &name, const std::optional<std::string> &title);
    // The activity entries in arrival order, as their labels.
    const std::vector<std::string> &activity() const { return m_activity; }

    bool busy() const { return m_busy; }
    QString historyPath() const { return m_historyPath; }

signals:
    void activityChanged();

private:
    QString m_historyPath;
    std::vector<std::string> m_activity;
    bool m_busy = false;
};

// The label of an activity entry: "Added task", "Moved task to Trash", … for
// known operations, followed by " · " and the title when there is one.
std::string agentActivityLabel(const std::string &name, const std::optional<std::string> &title);

} // namespace quillmere
