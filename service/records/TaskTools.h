#pragma once

// The replies of the task inspector's and the conversation tools' operations:
// agent access of one task, quote verification, thread search and the source
// of a conversation entry.

#include "pairwell/json/Fields.h"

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

// Reply of "native_task_text": what the agent drafted.
struct DraftedText
{
    std::string text;

    friend bool operator==(const DraftedText &, const DraftedText &) = default;
};

// Reply of "native_task_find_source": the whole entry.
struct TaskSource
{
    std::string title;
    std::string text;
    std::optional<std::string> createdAt;

    friend bool operator==(const TaskSource &, const TaskSource &) = default;
};

// Reply of "native_task_recovery_preview": what recovering the run's task
// workspace to its starting checkpoint would change.
struct RecoveryPreview
{
    struct Change
    {
        std::string path;
        std::string action; // "remove"; any other word restores the file

        friend bool operator==(const Change &, const Change &) = default;
    };
    std::string checkpointID;
    std::string fingerprint; // names the previewed state; sent back to confirm
    std::vector<Change> changes;
    bool changesStagedFiles = false;
    std::optional<std::string> pendingRequestID; // an unfinished confirmation

    friend bool operator==(const RecoveryPreview &, const RecoveryPreview &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<RecoveryPreview::Change>)
{
    using pairwell::json::field;
    using T = RecoveryPreview::Change;
    return std::tuple{field("path", &T::path), field("action", &T::action)};
}

constexpr auto fieldsOf(pairwell::json::Tag<RecoveryPreview>)
{
    using pairwell::json::field;
    using T = RecoveryPreview;
    return std::tuple{field("checkpointID", &T::checkpointID), field("fingerprint", &T::fingerprint),
                      field("changes", &T::changes), field("changesStagedFiles", &T::changesStagedFiles),
                      field("pendingRequestID", &T::pendingRequestID)};
}

constexpr auto fieldsOf(pairwell::json::Tag<ConnectionState>)
{
    using pairwell::json::field;
    using T = ConnectionState;
    return std::tuple{field("expiresAt", &T::expiresAt), field("value", &T::value)};
}

constexpr auto fieldsOf(pairwell::json::Tag<VerifiedQuote>)
{
    using pairwell::json::field;
    using T = VerifiedQuote;
    return std::tuple{field("author", &T::author)};
}

constexpr auto fieldsOf(pairwell::json::Tag<TaskFindMatch>)
{
    using pairwell::json::field;
    using T = TaskFindMatch;
    return std::tuple{field("id", &T::id), field("kind", &T::kind), field("title", &T::title),
                      field("excerpt", &T::excerpt)};
}

constexpr auto fieldsOf(pairwell::json::Tag<TaskFindResults>)
{
    using pairwell::json::field;
    using T = TaskFindResults;
    return std::tuple{field("matches", &T::matches), field("more", &T::more)};
}

constexpr auto fieldsOf(pairwell::json::Tag<TaskSource>)
{
    using pairwell::json::field;
    using T = TaskSource;
    return std::tuple{field("title", &T::title), field("text", &T::text), field("createdAt", &T::createdAt)};
}

constexpr auto fieldsOf(pairwell::json::Tag<DraftedText>)
{
    using pairwell::json::field;
    using T = DraftedText;
    return std::tuple{field("text", &T::text)};
}

// Each read through its fields and written the same way.
pairwell::json::Value encode(const ConnectionState &state);
pairwell::json::Value encode(const VerifiedQuote &quote);
pairwell::json::Value encode(const TaskFindResults &results);
pairwell::json::Value encode(const TaskSource &source);

} // namespace quillmere
