#pragma once

// The replies of the task inspector's and the conversation tools' operations:
// agent access of one task, quote verification, thread search and the source
// of a conversation entry.

#include "pairwell/json/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Reply of "native_task_connection_status", "…_open" and "…_revoke". Only
// "open" ever carries `value`: the configuration reaches the clipboard
// because the user asked for a new one, never because the popover opened.
struct ConnectionState
{
    std::optional<std::string> expiresAt; // ISO 8601; absent without access
    std::optional<std::string> value;     // the client configuration (a secret)

    friend bool operator==(const ConnectionState &, const ConnectionState &) = default;
};

// Reply of "native_task_verify_quote".
struct VerifiedQuote
{
    std::string author;

    friend bool operator==(const VerifiedQuote &, const VerifiedQuote &) = default;
};

// One hit of "native_task_find".
struct TaskFindMatch
{
    std::string id;
    std::string kind; // "message", "output", "tool", "comment", …
    std::string title;
    std::string excerpt;

    // One id under two kinds is two rows.
    std::string resultID() const { return kind + ":" + id; }
    friend bool operator==(const TaskFindMatch &, const TaskFindMatch &) = default;
};

struct TaskFindResults
{
    std::vector<TaskFindMatch> matches; // newest first
    bool more = false;                  // older matches were held back

    friend bool operator==(const TaskFindResults &, const TaskFindResults &) = default;
};

// Reply of "native_task_find_source": the whole entry.
struct TaskSource
{
    std::string title;
    std::string text;
    std::optional<std::string> createdAt;

    friend bool operator==(const TaskSource &, const TaskSource &) = default;
};

ConnectionState decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                       pairwell::json::Tag<ConnectionState>);
VerifiedQuote decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<VerifiedQuote>);
TaskFindMatch decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<TaskFindMatch>);
TaskFindResults decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                       pairwell::json::Tag<TaskFindResults>);
TaskSource decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<TaskSource>);

pairwell::json::Value encode(const ConnectionState &state);
pairwell::json::Value encode(const VerifiedQuote &quote);
pairwell::json::Value encode(const TaskFindResults &results);
pairwell::json::Value encode(const TaskSource &source);

} // namespace quillmere
