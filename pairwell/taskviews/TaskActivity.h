#pragma once

// A task's activity log (agents' answers, comments, recorded changes,
// restores), read in pages newest first.

#include "pairwell/json/Fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pairwell {

struct TaskActivityImage
{
    std::string id;
    std::string name;
    std::string mimeType;

    friend bool operator==(const TaskActivityImage &, const TaskActivityImage &) = default;
};

struct TaskActivityEntry
{
    std::string id;
    std::int64_t sequence = 0;
    std::string createdAt; // ISO 8601 text, parsed only for display
    std::string actor;
    std::string kind; // "agent", "comment", "change", "legacy", "restore" or any other
    std::string summary;
    std::string detail;
    std::vector<TaskActivityImage> images;

    // The name of the symbol drawn beside the entry ("sparkles" for an agent).
    std::string_view symbol() const;

    friend bool operator==(const TaskActivityEntry &, const TaskActivityEntry &) = default;
};

struct TaskActivityPage
{
    std::string taskID;
    std::int64_t revision = 0;
    std::vector<TaskActivityEntry> entries; // newest first
    std::optional<std::int64_t> nextBefore;
    std::optional<std::string> commentID; // the page is the activity of this comment alone

    // Same task, and the same comment or both none.
    bool isSameSeries(const TaskActivityPage &other) const;
    // This page (the one on show) joined with an older page just loaded; an
    // entry both hold takes the loaded page's copy.
    TaskActivityPage merging(const TaskActivityPage &other) const;
    // A fresh newest page that keeps the older entries of the page shown before
    // it when the two meet; the fresh page alone otherwise.
    TaskActivityPage keepingOlder(const TaskActivityPage &earlier) const;

    friend bool operator==(const TaskActivityPage &, const TaskActivityPage &) = default;
};

constexpr auto fieldsOf(json::Tag<TaskActivityImage>)
{
    using json::field;
    using T = TaskActivityImage;
    return std::tuple{field("id", &T::id), field("name", &T::name), field("mimeType", &T::mimeType)};
}
json::Value encode(const TaskActivityImage &image);
constexpr auto fieldsOf(json::Tag<TaskActivityEntry>)
{
    using json::field;
    using T = TaskActivityEntry;
    return std::tuple{field("id", &T::id),         field("sequence", &T::sequence), field("createdAt", &T::createdAt),
                      field("actor", &T::actor),   field("kind", &T::kind),         field("summary", &T::summary),
                      field("detail", &T::detail), field("images", &T::images)};
}
json::Value encode(const TaskActivityEntry &entry);
constexpr auto fieldsOf(json::Tag<TaskActivityPage>)
{
    using json::field;
    using T = TaskActivityPage;
    return std::tuple{field("taskID", &T::taskID), field("revision", &T::revision), field("entries", &T::entries),
                      field("nextBefore", &T::nextBefore), field("commentID", &T::commentID)};
}
json::Value encode(const TaskActivityPage &page);

} // namespace pairwell
