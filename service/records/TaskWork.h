#pragma once

// The replies of the task work pane and of the git actions: a run's changes
// and logs, and the previews and receipts of a commit, a push and a draft
// pull request. The app decodes them strictly; the service writes the same
// types.

#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "service/records/Agent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere {

using pairwell::TaskChangeFile;

// Reply of "native_task_changes".
struct TaskChangesResult
{
    bool repository = false;           // the folder is inside a git work tree
    std::optional<std::string> folder; // none when the project has no folder
    std::optional<std::string> base;   // none: compared with HEAD ("Uncommitted")
    std::vector<TaskChangeFile> files;
    std::int64_t added = 0;
    std::int64_t deleted = 0;
    // Whole "diff --git" sections; those past the service's limit are left out.
    std::string diff;
    bool truncated = false;
    // New files past the service's cap on what it reads and lists: counted,
    // not in `files` (none: every file is listed).
    std::optional<std::int64_t> unlisted = std::nullopt;

    friend bool operator==(const TaskChangesResult &, const TaskChangesResult &) = default;
};

// Reply of "native_task_logs".
struct TaskLogsResult
{
    struct Output
    {
        std::string title; // the command
        std::string text;
        std::string createdAt; // set once: with the title, the entry's identity

        friend bool operator==(const Output &, const Output &) = default;
    };

    struct Log
    {
        std::string path;
        std::string text;
        std::optional<bool> truncated;    // absent = false: the whole file
        std::optional<std::string> error; // why the file could not be read

        friend bool operator==(const Log &, const Log &) = default;
    };

    std::vector<Output> output;
    std::optional<Log> log;

    friend bool operator==(const TaskLogsResult &, const TaskLogsResult &) = default;
};

// Reply of "native_task_commit_preview".
struct CommitPreview
{
    struct Change
    {
        std::string path;
        std::string status; // one git status letter

        friend bool operator==(const Change &, const Change &) = default;
    };

    std::string repository; // the workspace's folder, the home folder written "~"
    std::string ref;        // the branch that receives the commit
    std::string fingerprint;
    std::optional<std::string> previous;
    std::string head;
    std::vector<Change> changes; // the staged files

    friend bool operator==(const CommitPreview &, const CommitPreview &) = default;
};

// Reply of "native_task_commit_confirm" and "native_task_push_confirm".
struct CommitReceipt
{
    std::string commit;

    friend bool operator==(const CommitReceipt &, const CommitReceipt &) = default;
};

// Reply of "native_task_push_preview".
struct PushPreview
{
    std::string repository;
    std::string remote; // the destination's address, never with a user or password
    std::string ref;
    std::string commit;
    std::optional<std::string> previous; // none: the branch is new at the destination
    std::string fingerprint;

    friend bool operator==(const PushPreview &, const PushPreview &) = default;
};

// A pull request on GitHub.
struct PullReceipt
{
    std::int64_t number = 0;
    std::string url; // its web page; text that is no URL fails decoding
    bool draft = false;

    friend bool operator==(const PullReceipt &, const PullReceipt &) = default;
};

// Reply of "native_task_pull_preview".
struct PullPreview
{
    std::string github; // "owner/name"
    std::string branch;
    std::string base;
    std::string baseCommit;
    std::string commit;
    std::string fingerprint;
    std::optional<PullReceipt> existing;
    std::optional<std::string> credentialSource;

    friend bool operator==(const PullPreview &, const PullPreview &) = default;
};

// Whether text has the shape of a URL: a scheme, a colon, and only the
// characters a URL may carry, each "%" with two hex digits after it.
bool isUrlText(std::string_view text);

constexpr auto fieldsOf(json::Tag<TaskChangesResult>)
{
    using json::field;
    using T = TaskChangesResult;
    return std::tuple{field("repository", &T::repository),
                      field("folder", &T::folder),
                      field("base", &T::base),
                      field("files", &T::files),
                      field("added", &T::added),
                      field("deleted", &T::deleted),
                      field("diff", &T::diff),
                      field("truncated", &T::truncated),
                      field("unlisted", &T::unlisted)};
}

constexpr auto fieldsOf(json::Tag<TaskLogsResult::Output>)
{
    using json::field;
    using T = TaskLogsResult::Output;
    return std::tuple{field("title", &T::title), field("text", &T::text), field("createdAt", &T::createdAt)};
}

constexpr auto fieldsOf(json::Tag<TaskLogsResult::Log>)
{
    using json::field;
    using T = TaskLogsResult::Log;
    return std::tuple{field("path", &T::path), field("text", &T::text), field("truncated", &T::truncated),
                      field("error", &T::error)};
}

constexpr auto fieldsOf(json::Tag<TaskLogsResult>)
{
    return std::tuple{json::field("output", &TaskLogsResult::output), json::field("log", &TaskLogsResult::log)};
}

constexpr auto fieldsOf(json::Tag<CommitPreview::Change>)
{
    return std::tuple{json::field("path", &CommitPreview::Change::path),
                      json::field("status", &CommitPreview::Change::status)};
}

constexpr auto fieldsOf(json::Tag<CommitPreview>)
{
    using json::field;
    using T = CommitPreview;
    return std::tuple{
        field("repository", &T::repository), field("ref", &T::ref),   field("fingerprint", &T::fingerprint),
        field("previous", &T::previous),     field("head", &T::head), field("changes", &T::changes)};
}

constexpr auto fieldsOf(json::Tag<CommitReceipt>)
{
    return std::tuple{json::field("commit", &CommitReceipt::commit)};
}

constexpr auto fieldsOf(json::Tag<PushPreview>)
{
    using json::field;
    using T = PushPreview;
    return std::tuple{
        field("repository", &T::repository), field("remote", &T::remote),     field("ref", &T::ref),
        field("commit", &T::commit),         field("previous", &T::previous), field("fingerprint", &T::fingerprint)};
}

constexpr auto fieldsOf(json::Tag<PullReceipt>)
{
    using json::field;
    return std::tuple{field("number", &PullReceipt::number), field("url", &PullReceipt::url),
                      field("draft", &PullReceipt::draft)};
}

constexpr auto fieldsOf(json::Tag<PullPreview>)
{
    using json::field;
    using T = PullPreview;
    return std::tuple{field("github", &T::github),     field("branch", &T::branch),
                      field("base", &T::base),         field("baseCommit", &T::baseCommit),
                      field("commit", &T::commit),     field("fingerprint", &T::fingerprint),
                      field("existing", &T::existing), field("credentialSource", &T::credentialSource)};
}

json::Value encode(const TaskChangesResult &result);
json::Value encode(const TaskLogsResult::Output &output);
json::Value encode(const TaskLogsResult::Log &log);
json::Value encode(const TaskLogsResult &result);
json::Value encode(const CommitPreview::Change &change);
json::Value encode(const CommitPreview &preview);
json::Value encode(const CommitReceipt &receipt);
json::Value encode(const PushPreview &preview);
// Also refuses a "url" that is no http or https URL.
PullReceipt decode(const json::Value &v, const json::Path &p, json::Tag<PullReceipt>);
json::Value encode(const PullReceipt &receipt);
json::Value encode(const PullPreview &preview);

} // namespace quillmere
