#pragma once

#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/OpenRows.h"

#include <map>
#include <string>

namespace quillmere::agents {

// What Claude Code says, and exits with at once, when asked for full access
// as root.
inline constexpr const char *kClaudeRefusesRoot =
    "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons";

// Claude Code in print mode with stream-json on both pipes and permission
// prompts over its stdio control protocol.

class ClaudeAdapter final : public AgentAdapter
{
public:
    ClaudeAdapter() : AgentAdapter("Claude Code") {}

    ProcessLaunch start(const RunSetup &setup) override;
    AdapterOutput send(const std::string &messageId, const std::string &text) override;
    AdapterOutput answer(const std::string &requestId, const ApprovalAnswer &answer) override;
    AdapterOutput interrupt() override;

protected:
    AdapterOutput onLine(std::string_view line) override;
    bool busy() const override { return m_openTurns > 0; }

private:
    struct Pending
    {
        Json id; // as Claude sent it, for the answer
        std::string toolName;
        Json input;
        bool questions = false;
    };
    struct ToolUse
    {
        std::string name;
        std::string title;
        std::string text;
        // A sub-agent or a command in the background: its task notices
        // name it after its result.
        bool lasting = false;
    };

    // What an assistant line's usage says, in the tokens it counts.
    struct RequestTokens
    {
        std::optional<std::int64_t> input;
        std::optional<std::int64_t> cacheRead;
        std::optional<std::int64_t> cacheCreation;
        std::optional<std::int64_t> output;
    };

    Json userLine(const std::string &uuid, const std::string &text);
    // The frequent lines (a reply, a command, a tool's result, a stream
    // event) read without a JSON tree; false leaves the line to onLine.
    bool onFastLine(std::string_view text, AdapterOutput &out);
    void noteReply(std::string_view type, AdapterOutput &out);
    void addText(const std::string &id, std::string_view text, const std::optional<std::string> &parent,
                 AdapterOutput &out);
    void addThinking(const std::string &id, std::string_view text, const std::optional<std::string> &parent,
                     AdapterOutput &out);
    void useBash(const std::string &id, const std::string &command, bool background,
                 const std::optional<std::string> &parent, AdapterOutput &out);
    void addToolResult(const std::string &id, bool failed, std::string text, const std::optional<std::string> &parent,
                       AdapterOutput &out);
    void addRequestUsage(const RequestTokens &tokens, AdapterOutput &out);
    std::string nextRequestId();
    void onSystem(const Json &line, AdapterOutput &out);
    void onAssistant(const Json &line, AdapterOutput &out);
    void onToolUse(const Json &block, const std::optional<std::string> &parent, AdapterOutput &out);
    void onUser(const Json &line, AdapterOutput &out);
    void onResult(const Json &line, AdapterOutput &out);
    void onControlRequest(const Json &line, AdapterOutput &out);
    void onControlResponse(const Json &line, AdapterOutput &out);
    void onLifecycle(const Json &line, AdapterOutput &out);

    int m_requestCounter = 0;
    int m_openTurns = 0;
    bool m_interrupting = false;
    bool m_sawThread = false;
    bool m_waitingForProvider = false;
    std::string m_initRequestId;
    std::map<std::string, std::string> m_messageByUuid;
    OpenRows<std::string> m_messageText{kMaxOpenRows}; // reply text so far by message id
    OpenRows<ToolUse> m_tools{kMaxOpenRows};             // until its result

    OpenRows<Pending> m_pending{kMaxPendingRequests};
};

// The message of a failed `result`: its text, else its errors, word for word.
std::string claudeFailureText(const Json &result);

// Windows of a Claude `rate_limit_event`.
std::vector<LimitWindow> claudeLimitWindows(const Json &info);

} // namespace quillmere::agents
