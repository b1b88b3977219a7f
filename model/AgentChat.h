#pragma once

#include "pairwell/json/Fields.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

class WorkspaceStore;

// The reply of "native_agent_chat".
struct AgentChatReply
{
    std::string text;
    std::string agent;

    friend bool operator==(const AgentChatReply &, const AgentChatReply &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<AgentChatReply>)
{
    return std::tuple{pairwell::json::field("text", &AgentChatReply::text),
                      pairwell::json::field("agent", &AgentChatReply::agent)};
}

// The workspace-wide chat with one coding agent. The application makes it for
// the profile over the store; the model forwards the service's chat-activity
// events to it.
class AgentChat : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        enum class Kind { user, assistant, activity, failure };
        Kind kind = Kind::user;
        std::string text;
        QDateTime time;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // The newest entries kept in the history file.
    static constexpr std::size_t kKeptEntries = 200;
    // The user and agent entries sent with a message.
    static constexpr std::size_t kSentHistory = 16;

    // The history lives in "agent-chat-history.json" in the profile folder;
    // the requests go through `store`. Without a store the chat only keeps
    // its history and sends nothing.
    AgentChat(QString profile, WorkspaceStore &store, QObject *parent = nullptr);
    explicit AgentChat(QString profile, QObject *parent = nullptr);

    // Adds one activity entry for an agent's workspace change.
    void record(const std::string &name, const std::optional<std::string> &title);
    // The activity entries in arrival order, as their labels.
    std::vector<std::string> activity() const;

    const std::vector<Entry> &entries() const { return m_entries; }
    // Sends a message with the recent history, the default agent and the
    // project the page shows (none off a project's page); nothing while a
    // request runs or for blank text.
    void send(const std::string &text, std::optional<std::string> projectId);
    // Ends the running request; its agent is stopped.
    void cancel();
    // Forgets every entry.
    void clear();

    bool busy() const { return m_busy; }
    QString historyPath() const { return m_historyPath; }

signals:
    void activityChanged();
    void entriesChanged();
    void busyChanged(bool busy);
    // Stopping the running request failed: the sentence to show.
    void stopFailed(const std::string &message);

private:
    void append(Entry::Kind kind, std::string text);
    void setBusy(bool busy);
    void load();
    void save() const;

    QString m_historyPath;
    WorkspaceStore *m_store = nullptr;
    std::vector<Entry> m_entries;
    bool m_busy = false;
    std::uint64_t m_generation = 0;
    std::string m_requestKey;
};

// The label of an activity entry: "Added task", "Moved task to Trash", … for
// known operations, followed by " · " and the title when there is one.
std::string agentActivityLabel(const std::string &name, const std::optional<std::string> &title);

} // namespace quillmere
