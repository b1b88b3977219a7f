#pragma once

#include "model/AssistantAnswer.h"
#include "pairwell/json/Fields.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

class WorkspaceStore;

namespace ondevice {
class Cancellation;
class OnDeviceModel;
} // namespace ondevice

struct AssistantEntry
{
    enum class Role { user, assistant };
    Role role = Role::user;
    std::string text;
    std::string time; // ISO 8601, UTC

    friend bool operator==(const AssistantEntry &, const AssistantEntry &) = default;
};

constexpr pairwell::json::EnumTable<AssistantEntry::Role, 2> enumTexts(pairwell::json::Tag<AssistantEntry::Role>)
{
    return {{{AssistantEntry::Role::user, "user"}, {AssistantEntry::Role::assistant, "assistant"}}};
}

// An entry of the history file.
constexpr auto fieldsOf(pairwell::json::Tag<AssistantEntry>)
{
    using pairwell::json::field;
    return std::tuple{field("role", &AssistantEntry::role), field("text", &AssistantEntry::text),
                      field("time", &AssistantEntry::time)};
}

// The on-device task assistant of the assistant page. The application makes
// it for the profile over the store and the on-device model; its chat
// history lives in "on-device-chat-history.json" (owner-only, written whole
// and atomically, the newest 200 entries; a file it cannot read is kept
// aside as ".bad" and the chat starts empty).
//
// A request is routed by one structured answer of the on-device model: a new
// task or project is created at once; changes to existing tasks are checked
// against the snapshot and wait for `confirm`; a plain answer is shown.
class TaskAssistant : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t kHistoryLimit = 200;
    // The longest request, in UTF-16 units.
    static constexpr int kRequestLimit = 4000;

    TaskAssistant(QString profile, WorkspaceStore &store, std::shared_ptr<ondevice::OnDeviceModel> onDevice,
                  QObject *parent = nullptr);
    ~TaskAssistant() override;

    QString historyPath() const { return m_historyPath; }
    const std::vector<AssistantEntry> &entries() const { return m_entries; }
    bool busy() const { return m_busy; }
    // The checked changes waiting for confirmation.
    const std::vector<CheckedAction> &proposal() const { return m_proposal; }

    // One request at a time; the reply, or the failure's sentence, is added
    // to the chat. A new task without a project named goes to `projectShown`
    // (the project the page shows), else to the snapshot's selected or first
    // project.
    QCoro::Task<> send(std::string request, std::optional<std::string> projectShown);
    void cancel();
    // Applies the proposal's entries at `selected` (the others are dropped),
    // each checked again against the snapshot of now and sent through its
    // operation; one refused does not stop the rest. The outcome of each is
    // added to the chat.
    QCoro::Task<> confirm(std::vector<std::size_t> selected);
    void discardProposal();
    void clearHistory();

signals:
    void changed();

private:
    void load();
    void save();
    void add(AssistantEntry::Role role, std::string text);
    void setBusy(bool busy);
    QCoro::Task<std::string> carryOut(AssistantAnswer answer, std::optional<std::string> projectShown);

    QString m_historyPath;
    WorkspaceStore &m_store;
    std::shared_ptr<ondevice::OnDeviceModel> m_onDevice;
    std::vector<AssistantEntry> m_entries;
    std::vector<CheckedAction> m_proposal;
    bool m_busy = false;
    std::shared_ptr<ondevice::Cancellation> m_running;
};

} // namespace quillmere
