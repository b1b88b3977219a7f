#pragma once

// The replies of the agent tools: the task agent's skills and commands, the
// Agent Council and the goal of a task's Codex conversation. The app decodes
// them strictly (every key required unless optional, no defaults, keys not
// named ignored); the service writes the same types.

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/runactions/CouncilFields.h"
#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/TaskFile.h"
#include "service/records/Agent.h"
#include "service/records/AgentRun.h"
#include "service/records/RecordFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere {

namespace agent_actions {

// One skill or command; rows are identified by the invocation.
struct Action
{
    std::string name;
    std::string kind; // "skill"; any other text is a command
    std::string description;
    std::string invocation;

    friend bool operator==(const Action &, const Action &) = default;
};

// Reply of "native_agent_actions".
struct Catalog
{
    std::vector<Action> actions;

    friend bool operator==(const Catalog &, const Catalog &) = default;
};

constexpr auto fieldsOf(json::Tag<Action>)
{
    using json::field;
    return std::tuple{field("name", &Action::name), field("kind", &Action::kind),
                      field("description", &Action::description), field("invocation", &Action::invocation)};
}

constexpr auto fieldsOf(json::Tag<Catalog>)
{
    return std::tuple{json::field("actions", &Catalog::actions)};
}

json::Value encode(const Action &action);
json::Value encode(const Catalog &catalog);

} // namespace agent_actions

namespace council {

// The role of the seat that writes the recommendation; every other seat's
// role is its adviser's agent. A retry names a seat by it.
inline constexpr std::string_view kSynthesisRole = "synthesis";

// A consultation's state. The first two are active; every other is final.
enum class RunState {
    consulting,   // the advisers are answering
    synthesizing, // the recommendation is being written
    complete,
    partial,  // ended with some answers or without the recommendation
    canceled, // by the user
    interrupted,
};

constexpr json::EnumTable<RunState, 6> enumTexts(json::Tag<RunState>)
{
    return {{
        {RunState::consulting, "consulting"},
        {RunState::synthesizing, "synthesizing"},
        {RunState::complete, "complete"},
        {RunState::partial, "partial"},
        {RunState::canceled, "canceled"},
        {RunState::interrupted, "interrupted"},
    }};
}

constexpr bool isActive(RunState state)
{
    return state == RunState::consulting || state == RunState::synthesizing;
}

// The state of one adviser, or of the synthesis; a seat without one has not
// started.
enum class SeatState {
    queued,
    working,
    answered,
    unavailable, // the agent is not usable here (not installed, signed out)
    failed,
    interrupted,
};

constexpr json::EnumTable<SeatState, 6> enumTexts(json::Tag<SeatState>)
{
    return {{
        {SeatState::queued, "queued"},
        {SeatState::working, "working"},
        {SeatState::answered, "answered"},
        {SeatState::unavailable, "unavailable"},
        {SeatState::failed, "failed"},
        {SeatState::interrupted, "interrupted"},
    }};
}

// The states from which one adviser may be asked again.
constexpr bool isRetryable(SeatState state)
{
    return state == SeatState::failed || state == SeatState::unavailable || state == SeatState::interrupted;
}

// A run's state as its text reads: one this version does not know is final,
// and reads as interrupted.
constexpr RunState runStateOf(std::string_view text)
{
    return json::valueOf<RunState>(text).value_or(RunState::interrupted);
}

// A seat's state as its text reads: one this version does not know reads as
// not started.
inline std::optional<SeatState> seatStateOf(const std::optional<std::string> &text)
{
    return text ? json::valueOf<SeatState>(*text) : std::nullopt;
}

// One adviser the council can seat.
struct SeatOptions
{
    Agent agent = Agent::claude;
    bool installed = false;
    std::vector<pairwell::AgentModelChoice> choices;
    std::string model;  // used unless the user picks another
    std::string effort; // an effort key such as "xhigh"

    friend bool operator==(const SeatOptions &, const SeatOptions &) = default;
};

// Reply of "native_task_council_options".
struct Options
{
    std::vector<SeatOptions> seats; // one per agent, in the service's order
    std::vector<pairwell::TaskFile> files;

    friend bool operator==(const Options &, const Options &) = default;
};

// One piece of task context shared with the question, under its heading.
struct SharedContext
{
    std::string name;
    std::string text;

    friend bool operator==(const SharedContext &, const SharedContext &) = default;
};

// An adviser as reviewed (the first five fields) or as working in a run.
struct Seat
{
    Agent agent = Agent::claude;
    std::string modelTitle;
    std::string effectiveModel;
    std::string effort;
    bool installed = false;
    // A `SeatState`'s text, kept as text: a state this version does not know
    // still reads, and shows as not started. Absent: not started.
    std::optional<std::string> state;
    std::optional<std::int64_t> attempts;
    std::optional<std::string> failure;
    std::optional<std::string> answer; // Markdown
    std::optional<AgentRun::Usage> usage;

    bool stateIs(SeatState s) const { return seatStateOf(state) == s; }

    friend bool operator==(const Seat &, const Seat &) = default;
};

// Reply of "native_task_council_preview": exactly what a run would share.
struct Review
{
    std::string question;
    std::vector<SharedContext> context; // empty: only the question is shared
    std::vector<Seat> seats;
    Agent synthesis = Agent::claude;
    std::string fingerprint;

    friend bool operator==(const Review &, const Review &) = default;
};

// A consultation: reply of start, retry and cancel, and the run of a status.
struct Run
{
    std::string id;
    // A `RunState`'s text, kept as text: a state this version does not know
    // still reads, and is final (shown as interrupted).
    std::string state;
    std::string question;
    std::vector<Seat> seats;
    Agent synthesis = Agent::claude;
    std::optional<std::string> synthesisState; // a `SeatState`'s text
    std::optional<std::int64_t> synthesisAttempts;
    std::optional<std::string> recommendation; // Markdown
    std::optional<bool> recommendationOutdated;
    std::optional<AgentRun::Usage> synthesisUsage;
    std::optional<std::string> failure;

    bool stateIs(RunState s) const { return runStateOf(state) == s; }
    bool isActive() const { return council::isActive(runStateOf(state)); }
    bool synthesisStateIs(SeatState s) const { return seatStateOf(synthesisState) == s; }

    friend bool operator==(const Run &, const Run &) = default;
};

// Reply of "native_task_council_status".
struct Status
{
    std::optional<Run> run;

    friend bool operator==(const Status &, const Status &) = default;
};

constexpr auto fieldsOf(json::Tag<SeatOptions>)
{
    using json::field;
    using T = SeatOptions;
    return std::tuple{field("agent", &T::agent), field("installed", &T::installed), field("choices", &T::choices),
                      field("model", &T::model), field("effort", &T::effort)};
}

constexpr auto fieldsOf(json::Tag<Options>)
{
    return std::tuple{json::field("seats", &Options::seats), json::field("files", &Options::files)};
}

constexpr auto fieldsOf(json::Tag<SharedContext>)
{
    return pairwell::council_fields::context<SharedContext>();
}

constexpr auto fieldsOf(json::Tag<Seat>)
{
    return std::tuple_cat(pairwell::council_fields::seat<Seat>(), std::tuple{json::field("answer", &Seat::answer)});
}

constexpr auto fieldsOf(json::Tag<Review>)
{
    return pairwell::council_fields::review<Review>();
}

constexpr auto fieldsOf(json::Tag<Run>)
{
    return pairwell::council_fields::run<Run>();
}

constexpr auto fieldsOf(json::Tag<Status>)
{
    return std::tuple{json::field("run", &Status::run)};
}

json::Value encode(const SeatOptions &seat);
json::Value encode(const Options &options);
json::Value encode(const SharedContext &context);
json::Value encode(const Seat &seat);
json::Value encode(const Review &review);
json::Value encode(const Run &run);
json::Value encode(const Status &status);

} // namespace council

namespace codex_goal {

// The goal of a task's Codex conversation.
struct Goal
{
    std::string objective;
    std::string status; // "active", "paused", "blocked", …; any text is kept
    std::optional<std::int64_t> tokenBudget;
    std::optional<std::int64_t> tokensUsed;
    std::optional<std::int64_t> timeUsedSeconds;
    std::string version; // opaque; changes with every change of the goal

    friend bool operator==(const Goal &, const Goal &) = default;
};

// Reply of "native_codex_goal" and "native_change_codex_goal".
struct Response
{
    std::optional<Goal> goal;

    friend bool operator==(const Response &, const Response &) = default;
};

constexpr auto fieldsOf(json::Tag<Goal>)
{
    using json::field;
    using T = Goal;
    return std::tuple{field("objective", &T::objective),
                      field("status", &T::status),
                      field("tokenBudget", &T::tokenBudget),
                      field("tokensUsed", &T::tokensUsed),
                      field("timeUsedSeconds", &T::timeUsedSeconds),
                      field("version", &T::version)};
}

constexpr auto fieldsOf(json::Tag<Response>)
{
    return std::tuple{json::field("goal", &Response::goal)};
}

json::Value encode(const Goal &goal);
json::Value encode(const Response &response);

} // namespace codex_goal

} // namespace quillmere
