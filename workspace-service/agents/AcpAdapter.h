#pragma once

#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/OpenRows.h"
#include "workspace-service/agents/StreamedText.h"

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace quillmere::agents {

// The Agent Client Protocol over stdio: Gemini's `--acp` mode by default, or
// any agent that speaks it, given its executable and arguments.
class AcpAdapter final : public AgentAdapter
{
public:
    AcpAdapter() : AgentAdapter("Gemini") {}

    ProcessLaunch start(const RunSetup &setup) override;
    AdapterOutput send(const std::string &messageId, const std::string &text) override;
    AdapterOutput answer(const std::string &requestId, const ApprovalAnswer &answer) override;
    AdapterOutput interrupt() override;

protected:
    AdapterOutput onLine(std::string_view line) override;
    bool busy() const override { return !m_failed && (!m_sessionId || m_prompting); }
    void settle(AdapterOutput &out) override;

private:
    enum class Call { initialize, session, prompt, other };
    struct Held
    {
        std::string messageId;
        std::string text;
    };
    struct Pending
    {
        Json id;
        Json options;
    };
    struct Tool
    {
        std::string title;
        std::string kind;
        std::string text;
        bool textIsInput = false; // the text is the call's raw input, as JSON
    };

    std::int64_t request(AdapterOutput &out, const std::string &method, Json params, Call call);
    void onResponse(const Json &line, AdapterOutput &out);
    void onUpdate(const Json &update, const std::string &kind, AdapterOutput &out);
    // A chunk or a tool call's update read without a JSON tree; false
    // leaves the line to onLine.
    bool onFastLine(std::string_view text, AdapterOutput &out);
    void onChunk(std::string_view text, bool thought, std::optional<std::string> messageId, AdapterOutput &out);
    void onToolCall(const Json &update, AdapterOutput &out);
    // `text`: the content's text, none when it had none; `rawInput` is read
    // only then.
    void toolCall(const std::string &id, const std::optional<std::string> &title,
                  const std::optional<std::string> &kind, std::optional<std::string> text, const Json *rawInput,
                  const std::string &status, AdapterOutput &out);
    void onServerRequest(const Json &line, AdapterOutput &out);
    static std::string requestDetails(const Json &toolCall, const Tool &tool, const std::string &title,
                                      const std::string &kind);
    void prompt(Held message, AdapterOutput &out);
    void fail(std::string message, AdapterOutput &out);

    RunSetup m_setup;
    std::int64_t m_nextId = 0;
    std::map<std::int64_t, Call> m_calls;
    std::optional<std::string> m_sessionId;
    bool m_loading = false;   // session/load replays history we already hold
    bool m_canLoad = false;
    bool m_prompting = false;
    bool m_interrupting = false;
    bool m_failed = false;
    int m_messageCounter = 0; // moves when a tool call comes between chunks
    StreamedText m_messageText;
    std::string m_messageId;
    int m_thoughtCounter = 0;
    StreamedText m_thoughtText;
    // Chunks came since the row was last reported.
    bool m_messageOwed = false;
    bool m_thoughtOwed = false;
    std::deque<Held> m_held;
    OpenRows<Tool> m_tools{kMaxOpenRows}; // until it completes or fails
    OpenRows<Pending> m_pending{kMaxPendingRequests};
};

} // namespace quillmere::agents
