#pragma once

#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/OpenRows.h"
#include "workspace-service/agents/StreamedText.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace quillmere::agents {

// Codex's app-server: JSON-RPC over stdio, one thread per run, a turn per
// message, approvals and questions sent to the client.
class CodexAdapter final : public AgentAdapter
{
public:
    CodexAdapter() : AgentAdapter("Codex") {}

    ProcessLaunch start(const RunSetup &setup) override;
    AdapterOutput send(const std::string &messageId, const std::string &text) override;
    AdapterOutput steer(const std::string &messageId, const std::string &turnId, const std::string &text) override;
    AdapterOutput answer(const std::string &requestId, const ApprovalAnswer &answer) override;
    AdapterOutput interrupt() override;

    bool goalsAdvertised() const override { return m_goalsAdvertised; }
    std::optional<std::string> threadId() const override { return m_threadId; }
    std::optional<codex_goal::Goal> goal() const override { return m_goal; }
    AdapterOutput readGoal() override;
    AdapterOutput changeGoal(const GoalChange &change) override;

    // The service's own session of a thread, for its goal: the handshake and
    // the thread's resume, and no turn.
    ProcessLaunch startWithoutTurn(const RunSetup &setup);
    // Codex answered `initialize` (or failed before it could).
    bool handshakeDone() const { return m_handshakeDone || m_failed; }
    bool failed() const { return m_failed; }
    bool readingGoal() const;
    // How many answers told the goal: a caller that waits for a fresh one
    // compares counts.
    std::uint64_t goalAnswers() const { return m_goalAnswers; }

protected:
    AdapterOutput onLine(std::string_view line) override;
    bool busy() const override;
    void settle(AdapterOutput &out) override;

private:
    enum class Call { initialize, account, models, thread, turn, steer, interrupt, goalRead, goalChange, other };
    struct Held
    {
        std::string messageId;
        std::string text;
    };
    struct Pending
    {
        Json id; // as Codex sent it: number or text
        std::string method;
        Json permissions; // what a permissions request asked for
    };
    struct Item
    {
        StreamedText text;
        std::string title;
    };
    enum class Stream { message, output };

    std::int64_t request(AdapterOutput &out, const std::string &method, Json params, Call call);
    void onResponse(const Json &line, AdapterOutput &out);
    void onNotification(const std::string &method, const Json &params, AdapterOutput &out);
    void onServerRequest(const Json &line, AdapterOutput &out);
    void onItem(const Json &item, bool completed, AdapterOutput &out);
    void afterHandshake(const Json &result, AdapterOutput &out);
    void maybeStartTurn(AdapterOutput &out);
    void startTurn(Held message, AdapterOutput &out);
    void onTurnCompleted(const Json &turn, AdapterOutput &out);
    // A delta, or a command or reply item started or completed, read
    // without a JSON tree; false leaves the line to onLine.
    bool onFastLine(std::string_view text, AdapterOutput &out);
    void commandItem(const std::string &id, const std::string &command, std::optional<std::string_view> output,
                     std::optional<std::int64_t> exitCode, const std::string &status, AdapterOutput &out);
    void messageItem(const std::string &id, std::optional<std::string_view> text, bool completed, AdapterOutput &out);
    void onDelta(std::string id, std::optional<std::string_view> delta, Stream stream, AdapterOutput &out);
    void fail(std::string message, AdapterOutput &out);
    void onGoalReply(const Json *error, const Json &result, Call call, AdapterOutput &out);

    RunSetup m_setup;
    std::int64_t m_nextId = 0;
    std::map<std::int64_t, std::pair<Call, std::string>> m_calls; // id → what it was, message id
    std::optional<bool> m_signedIn;
    std::optional<std::string> m_threadId;
    std::optional<std::string> m_turnId;
    bool m_goalsAdvertised = false;
    bool m_handshakeDone = false;
    std::optional<codex_goal::Goal> m_goal;
    std::uint64_t m_goalAnswers = 0;
    // A start sent that no answer has settled yet: Codex's goal still reads
    // none, so a second start would pass every check the service makes.
    bool m_goalStartPending = false;
    bool m_turnStarting = false;
    bool m_interrupting = false;
    bool m_waitingForProvider = false;
    bool m_failed = false;
    std::deque<Held> m_held;
    std::optional<std::string> m_startingMessage; // delivered at turn/started
    OpenRows<Item> m_items{kMaxOpenRows};
    OpenRows<Pending> m_pending{kMaxPendingRequests};
    // The item whose deltas came since its row was last reported.
    std::optional<std::pair<std::string, Stream>> m_streamed;
};

std::vector<LimitWindow> codexLimitWindows(const Json &rateLimits);

// Whether an `initialize` reply says this Codex keeps thread goals:
// `capabilities.threadGoals` is true.
bool codexAdvertisesGoals(const Json &initializeResult);
// The goal of a "thread/goal/get" or "thread/goal/set" reply (`{goal}`):
// the outer none when the reply is not one, the inner none for a null goal.
std::optional<std::optional<codex_goal::Goal>> codexGoalOf(const Json &result);

} // namespace quillmere::agents
