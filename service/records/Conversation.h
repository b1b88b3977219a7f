#pragma once

#include "pairwell/json/Fields.h"
#include "service/records/Comments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One entry of a task's conversation as the service recorded it: an agent's
// reply, a tool call, a state notice, a child agent's report. `kind` is an
// open vocabulary ("message", "state", "child", "output", any tool kind).
struct ConversationEvent
{
    std::string id;
    std::optional<std::string> runId;
    std::int64_t seq = 0; // rises strictly per task; an event updated in place takes a new one
    std::string kind;
    std::string title;
    std::string text; // Markdown for replies; a TaskChildAgent JSON object for child reports
    std::string createdAt;

    friend bool operator==(const ConversationEvent &, const ConversationEvent &) = default;
};

constexpr auto fieldsOf(json::Tag<ConversationEvent>)
{
    using json::field;
    using T = ConversationEvent;
    return std::tuple{field("id", &T::id),
                      field("runId", &T::runId),
                      field("seq", &T::seq),
                      field("kind", &T::kind),
                      field("title", &T::title),
                      field("text", &T::text),
                      field("createdAt", &T::createdAt)};
}
pairwell::json::Value encode(const ConversationEvent &event);

// The reply of "native_task_conversation".
struct ConversationPage
{
    std::vector<ConversationEvent> events;
    std::optional<std::int64_t> before;                     // where the next request for earlier events starts
    bool hasMore = false;                                   // a later page exists
    std::optional<std::vector<ConversationEvent>> children; // child reports of the run named by "childRun"

    friend bool operator==(const ConversationPage &, const ConversationPage &) = default;
};

constexpr auto fieldsOf(json::Tag<ConversationPage>)
{
    using json::field;
    using T = ConversationPage;
    return std::tuple{field("events", &T::events), field("before", &T::before), field("hasMore", &T::hasMore),
                      field("children", &T::children)};
}
pairwell::json::Value encode(const ConversationPage &page);

// The reply of "native_task_comments": the task's comments at `revision`, and
// whether the composer request named by "composerRequestKey" has been stored.
struct ConversationComments
{
    std::vector<WorkComment> comments;
    std::int64_t revision = 0; // never falls; a reply below the one held is stale
    bool composerAccepted = false;

    friend bool operator==(const ConversationComments &, const ConversationComments &) = default;
};

constexpr auto fieldsOf(json::Tag<ConversationComments>)
{
    using json::field;
    using T = ConversationComments;
    return std::tuple{field("comments", &T::comments), field("revision", &T::revision),
                      field("composerAccepted", &T::composerAccepted)};
}
pairwell::json::Value encode(const ConversationComments &comments);

// A child agent a run started, carried in the text of a "child" event.
struct TaskChildAgent
{
    std::string name;
    std::string state;
    std::optional<std::string> assignment;
    std::optional<std::string> summary;
    std::optional<std::string> parent;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<bool> lastKnown; // the state is the last one known, not a live one

    // The child an event carries: only a "child" event whose id holds
    // ":child:thread:" and whose text decodes; anything else gives none.
    static std::optional<TaskChildAgent> fromEvent(const ConversationEvent &event);

    friend bool operator==(const TaskChildAgent &, const TaskChildAgent &) = default;
};

constexpr auto fieldsOf(json::Tag<TaskChildAgent>)
{
    using json::field;
    using T = TaskChildAgent;
    return std::tuple{
        field("name", &T::name),       field("state", &T::state),        field("assignment", &T::assignment),
        field("summary", &T::summary), field("parent", &T::parent),      field("model", &T::model),
        field("effort", &T::effort),   field("lastKnown", &T::lastKnown)};
}
pairwell::json::Value encode(const TaskChildAgent &child);

} // namespace quillmere
