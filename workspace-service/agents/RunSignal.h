#pragma once

// What an agent adapter reports while it reads a command-line agent's output.
// Every signal that becomes a conversation row carries the agent's own id for
// it (message id, tool-use id, item id), so a row that streams in is updated
// in place rather than repeated.

#include "service/records/AgentRun.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmere::agents {

using Json = nlohmann::json;

enum class ToolStatus { running, completed, failed };

// An agent reply. `text` is the whole reply so far: streamed chunks arrive as
// repeated signals with the same id and a longer text.
struct MessageSignal
{
    std::string id;
    std::string text;
    bool complete = false;
    std::optional<std::string> parentId; // the sub-agent call it belongs to

    friend bool operator==(const MessageSignal &, const MessageSignal &) = default;
};

// A tool call other than a shell command (edit, search, an MCP tool), or a
// reasoning or plan row: `kind` is "tool", "reasoning" or "plan".
struct ToolSignal
{
    std::string id;
    std::string kind = "tool";
    std::string title; // one line: "Edit src/a.cpp"
    std::string text;  // the input summary, diff or checklist
    ToolStatus status = ToolStatus::running;
    std::optional<std::string> parentId;

    friend bool operator==(const ToolSignal &, const ToolSignal &) = default;
};

// A shell command and what it printed so far.
struct OutputSignal
{
    std::string id;
    std::string command;
    std::string output;
    std::optional<std::int64_t> exitCode;
    ToolStatus status = ToolStatus::running;
    std::optional<std::string> parentId;

    friend bool operator==(const OutputSignal &, const OutputSignal &) = default;
};

// A sub-agent the run started; the fields of the app's child-agent record.
struct ChildSignal
{
    std::string id; // the agent's id for the child (task id, thread id)
    std::string name;
    std::string state; // "running", "completed", "failed", …
    std::optional<std::string> assignment;
    std::optional<std::string> summary;
    std::optional<std::string> model;
    bool finished = false;

    friend bool operator==(const ChildSignal &, const ChildSignal &) = default;
};

// Where the run stands. `started`: the agent took the prompt and works;
// `turnEnded`: the turn finished normally and the agent waits for the next
// message; `interrupted`: the turn ended on a stop request; `failed`: the turn
// or the session failed, `text` being the agent's own message, word for word;
// `providerWaiting`/`providerBack`: the agent retries its provider;
// `notice`: a lifecycle row (compacted context, a retry) with its own `id`.
enum class RunPhase { started, turnEnded, interrupted, failed, providerWaiting, providerBack, notice };

struct StateSignal
{
    RunPhase phase = RunPhase::started;
    std::string text;
    std::string id;

    friend bool operator==(const StateSignal &, const StateSignal &) = default;
};

// A permission request. `requestId` is the agent's own id, handed back to
// `AgentAdapter::answer`; `toolName` and `input` name the exact request (the
// service digests them for paired devices).
struct ApprovalSignal
{
    std::string requestId;
    std::string title;
    std::string details;
    bool canApprove = true;
    std::string toolName;
    Json input;

    friend bool operator==(const ApprovalSignal &, const ApprovalSignal &) = default;
};

// Questions the agent asks the user, answered through `AgentAdapter::answer`.
struct QuestionSignal
{
    std::string requestId;
    std::string title;
    std::vector<AgentRun::Approval::Question> questions;
    Json input;

    friend bool operator==(const QuestionSignal &, const QuestionSignal &) = default;
};

// The agent withdrew a request (it timed out, the turn ended, or it was
// answered elsewhere): an answer to it is no longer wanted.
struct RequestClearedSignal
{
    std::string requestId;

    friend bool operator==(const RequestClearedSignal &, const RequestClearedSignal &) = default;
};

struct UsageSignal
{
    AgentRun::Usage usage;

    friend bool operator==(const UsageSignal &, const UsageSignal &) = default;
};

// The agent's own conversation id: what a later run resumes.
struct ThreadIdSignal
{
    std::string threadId;

    friend bool operator==(const ThreadIdSignal &, const ThreadIdSignal &) = default;
};

// The turn in progress (Codex turn ids are what steering names); none when
// the turn is over.
struct TurnIdSignal
{
    std::optional<std::string> turnId;

    friend bool operator==(const TurnIdSignal &, const TurnIdSignal &) = default;
};

// One usage window of the user's subscription as the agent reported it.
struct LimitWindow
{
    std::string id;    // the agent's name for the window ("five_hour")
    std::string label; // as the app shows it ("5-hour limit")
    double remaining = 100; // percent, 0–100
    std::optional<std::string> resetsAt; // ISO 8601

    friend bool operator==(const LimitWindow &, const LimitWindow &) = default;
};

struct LimitsSignal
{
    std::vector<LimitWindow> windows;

    friend bool operator==(const LimitsSignal &, const LimitsSignal &) = default;
};

// What became of a user message handed to `AgentAdapter::send`: "queued"
// (held, or written to the agent's own queue) or "delivered" (the agent took
// it into a turn).
struct DeliverySignal
{
    std::string messageId;
    std::string state;

    friend bool operator==(const DeliverySignal &, const DeliverySignal &) = default;
};

// The answer to `AgentAdapter::steer`.
struct SteerSignal
{
    std::string messageId;
    bool accepted = false;
    std::string turnId;
    std::string message; // why it was rejected

    friend bool operator==(const SteerSignal &, const SteerSignal &) = default;
};

// Something the adapter could not read or the agent refused. A fatal error
// ends the run "failed" with `message`.
struct ErrorSignal
{
    std::string message;
    bool fatal = false;

    friend bool operator==(const ErrorSignal &, const ErrorSignal &) = default;
};

// Models the agent offers, as it reported them (Claude's initialize answer,
// Codex's model list): what refreshes the built-in catalogue.
struct ModelsSignal
{
    struct Model
    {
        std::string id;
        std::string title;
        std::vector<std::string> efforts;

        friend bool operator==(const Model &, const Model &) = default;
    };
    std::vector<Model> models;

    friend bool operator==(const ModelsSignal &, const ModelsSignal &) = default;
};

// The process ended. `failed` when the run did not end well; `message` is the
// run's summary then (the agent's own message when it gave one).
struct ExitSignal
{
    int code = 0;
    bool crashed = false;
    bool failed = false;
    std::string message;

    friend bool operator==(const ExitSignal &, const ExitSignal &) = default;
};

using RunSignal = std::variant<MessageSignal, ToolSignal, OutputSignal, ChildSignal, StateSignal, ApprovalSignal,
                               QuestionSignal, RequestClearedSignal, UsageSignal, ThreadIdSignal, TurnIdSignal,
                               LimitsSignal, ModelsSignal, DeliverySignal, SteerSignal, ErrorSignal, ExitSignal>;

} // namespace quillmere::agents
