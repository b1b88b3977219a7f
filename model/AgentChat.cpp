#include "model/AgentChat.h"

#include "model/HistoryFile.h"
#include "model/WorkspaceStore.h"
#include "pairwell/json/Write.h"
#include "service/ServiceFailure.h"
#include "service/ops/AgentOperations.h"
#include "service/ops/SettingsOperations.h"

#include <QCoroTask>
#include <QDir>
#include <QPointer>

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

namespace {

// The history file is ours, but a damaged or foreign one is outside input.
constexpr qint64 kMaxAgentChatFileBytes = 16 * 1024 * 1024;

constexpr std::pair<AgentChat::Entry::Kind, std::string_view> kAgentChatKindTexts[] = {
    {AgentChat::Entry::Kind::user, "user"},
    {AgentChat::Entry::Kind::assistant, "assistant"},
    {AgentChat::Entry::Kind::activity, "activity"},
    {AgentChat::Entry::Kind::failure, "failure"},
};

std::string_view agentChatKindText(AgentChat::Entry::Kind kind)
{
    for (const auto &[k, text] : kAgentChatKindTexts)
        if (k == kind)
            return text;
    return "user";
}

std::optional<AgentChat::Entry::Kind> agentChatKindOf(std::string_view text)
{
    for (const auto &[k, t] : kAgentChatKindTexts)
        if (t == text)
            return k;
    return std::nullopt;
}

// The entries of a history file; none when it is not one.
std::optional<std::vector<AgentChat::Entry>> readAgentChatHistory(const QByteArray &bytes)
{
    const auto doc = pairwell::json::tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!doc || !doc->is_object() || !doc->contains("entries") || !(*doc)["entries"].is_array())
        return std::nullopt;
    std::vector<AgentChat::Entry> entries;
    for (const auto &e : (*doc)["entries"]) {
        if (!e.is_object() || !e.contains("kind") || !e["kind"].is_string() || !e.contains("text")
            || !e["text"].is_string() || !e.contains("time") || !e["time"].is_string())
            return std::nullopt;
        const auto kind = agentChatKindOf(e["kind"].get<std::string>());
        const auto time =
            QDateTime::fromString(QString::fromStdString(e["time"].get<std::string>()), Qt::ISODateWithMs);
        if (!kind || !time.isValid())
            return std::nullopt;
        entries.push_back({.kind = *kind, .text = e["text"].get<std::string>(), .time = time});
    }
    return entries;
}

} // namespace

AgentChat::AgentChat(QString profile, WorkspaceStore &store, QObject *parent) : AgentChat(std::move(profile), parent)
{
    m_store = &store;
}

AgentChat::AgentChat(QString profile, QObject *parent)
    : QObject(parent), m_historyPath(QDir(profile).filePath(QStringLiteral("agent-chat-history.json")))
{
    load();
}

void AgentChat::load()
{
    m_entries = loadHistory<Entry>(m_historyPath, kMaxAgentChatFileBytes, kKeptEntries, readAgentChatHistory);
}

void AgentChat::save() const
{
    pairwell::json::Value list = pairwell::json::Value::array();
    for (const auto &e : m_entries)
        list.push_back({{"kind", agentChatKindText(e.kind)},
                        {"text", e.text},
                        {"time", e.time.toUTC().toString(Qt::ISODateWithMs).toStdString()}});
    writeHistoryFile(m_historyPath, pairwell::json::write(pairwell::json::Value{{"entries", std::move(list)}}));
}

void AgentChat::append(Entry::Kind kind, std::string text)
{
    m_entries.push_back({.kind = kind, .text = std::move(text), .time = QDateTime::currentDateTimeUtc()});
    keepNewest(m_entries, kKeptEntries);
    save();
    emit entriesChanged();
}

void AgentChat::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void AgentChat::record(const std::string &name, const std::optional<std::string> &title)
{
    append(Entry::Kind::activity, agentActivityLabel(name, title));
    emit activityChanged();
}

std::vector<std::string> AgentChat::activity() const
{
    std::vector<std::string> labels;
    for (const auto &e : m_entries)
        if (e.kind == Entry::Kind::activity)
            labels.push_back(e.text);
    return labels;
}

void AgentChat::send(const std::string &text, std::optional<std::string> projectId)
{
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (m_busy || blank || !m_store)
        return;
    std::vector<ops::ChatTurn> history;
    for (auto it = m_entries.rbegin(); it != m_entries.rend() && history.size() < kSentHistory; ++it)
        if (it->kind == Entry::Kind::user || it->kind == Entry::Kind::assistant)
            history.insert(history.begin(), {.fromUser = it->kind == Entry::Kind::user, .text = it->text});
    append(Entry::Kind::user, text);
    setBusy(true);
    const std::uint64_t generation = ++m_generation;
    m_requestKey = ops::appRequestKey();
    [](QPointer<AgentChat> self, WorkspaceStore *store, std::string text, std::vector<ops::ChatTurn> history,
       std::optional<std::string> projectId, std::string key, std::uint64_t generation) -> QCoro::Task<> {
        std::optional<std::string> reply;
        std::string failure;
        try {
            const auto settings = co_await store->call(ops::getAgentSettings());
            const Agent agent = settings ? settings->defaultAgent : Agent::claude;
            auto untyped = ops::keyed(ops::agentChat(text, history, std::string(json::textOf(agent)), projectId), key);
            auto call = ops::typed<AgentChatReply>(std::move(untyped));
            reply = (co_await store->call(std::move(call))).text;
        } catch (...) {
            failure = describeFailure(std::current_exception());
        }
        // A stopped or cleared request says nothing more.
        if (!self || self->m_generation != generation)
            co_return;
        self->append(reply ? Entry::Kind::assistant : Entry::Kind::failure, reply ? *reply : failure);
        self->setBusy(false);
    }(QPointer<AgentChat>(this), m_store, text, std::move(history), std::move(projectId), m_requestKey, generation);
}

void AgentChat::cancel()
{
    if (!m_busy)
        return;
    ++m_generation;
    setBusy(false);
    if (!m_store)
        return;
    [](QPointer<AgentChat> self, WorkspaceStore *store, std::string key) -> QCoro::Task<> {
        std::string failure;
        try {
            co_await store->call(ops::cancelAgentChat(key));
            co_return;
        } catch (...) {
            failure = describeFailure(std::current_exception());
        }
        if (self)
            emit self->stopFailed(failure);
    }(QPointer<AgentChat>(this), m_store, m_requestKey);
}

void AgentChat::clear()
{
    if (m_busy)
        cancel();
    m_entries.clear();
    save();
    emit entriesChanged();
    emit activityChanged();
}

} // namespace quillmere

#include "moc_AgentChat.cpp"
