#pragma once

// Where a task's agent run stands as the phone sees it, and a task in the trash.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "pairwell/taskviews/Timestamp.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pairwell {

struct PhoneRunSummary
{
    enum class Phase {
        queued,
        starting,
        working,
        needsInput,
        awaitingProvider,
        review,
        completed,
        stopped,
        failed,
        interrupted,
        unknown
    };

    std::string id;
    PhoneAgent agent = PhoneAgent::claude;
    Phase phase = Phase::unknown;
    Timestamp updatedAt;
    std::optional<bool> canRequestStop; // absent is not false
    std::optional<bool> stopRequested;
    std::optional<TaskChangesSummary> changes;
    std::optional<std::string> handedOffFrom; // a PhoneAgent's raw value as written

    static PhoneRunSummary make(std::string id, PhoneAgent agent, Phase phase, Timestamp updatedAt,
                                std::optional<bool> canRequestStop, std::optional<bool> stopRequested,
                                std::optional<TaskChangesSummary> changes, std::optional<PhoneAgent> handedOffFrom);

    // The agent `handedOffFrom` names exactly; none for any other text.
    std::optional<PhoneAgent> previousAgent() const;

    friend bool operator==(const PhoneRunSummary &, const PhoneRunSummary &) = default;
};

// Decoding a summary is kinder than the table: any other text reads as `unknown`.
constexpr json::EnumTable<PhoneRunSummary::Phase, 11> enumTexts(json::Tag<PhoneRunSummary::Phase>)
{
    return {{
        {PhoneRunSummary::Phase::queued, "queued"},
        {PhoneRunSummary::Phase::starting, "starting"},
        {PhoneRunSummary::Phase::working, "working"},
        {PhoneRunSummary::Phase::needsInput, "needsInput"},
        {PhoneRunSummary::Phase::awaitingProvider, "awaitingProvider"},
        {PhoneRunSummary::Phase::review, "review"},
        {PhoneRunSummary::Phase::completed, "completed"},
        {PhoneRunSummary::Phase::stopped, "stopped"},
        {PhoneRunSummary::Phase::failed, "failed"},
        {PhoneRunSummary::Phase::interrupted, "interrupted"},
        {PhoneRunSummary::Phase::unknown, "unknown"},
    }};
}

struct PhoneTrashedTask
{
    std::string id;
    std::string projectID;
    std::string title;
    std::int64_t revision = 0;
    std::optional<Timestamp> updatedAt;
    std::optional<Timestamp> deletedAt;
    std::optional<std::string> taskKey;

    std::optional<std::string> displayTaskID() const;

    friend bool operator==(const PhoneTrashedTask &, const PhoneTrashedTask &) = default;
};

constexpr auto fieldsOf(json::Tag<PhoneRunSummary>)
{
    using json::field;
    using T = PhoneRunSummary;
    return std::tuple{field("id", &T::id),
                      field("agent", &T::agent),
                      field("phase", &T::phase, json::orElse<PhoneRunSummary::Phase::unknown>),
                      field("updatedAt", &T::updatedAt),
                      field("canRequestStop", &T::canRequestStop),
                      field("stopRequested", &T::stopRequested),
                      field("changes", &T::changes),
                      field("handedOffFrom", &T::handedOffFrom)};
}
json::Value encode(const PhoneRunSummary &summary);
constexpr auto fieldsOf(json::Tag<PhoneTrashedTask>)
{
    using json::field;
    using T = PhoneTrashedTask;
    return std::tuple{field("id", &T::id),
                      field("projectID", &T::projectID),
                      field("title", &T::title),
                      field("revision", &T::revision),
                      field("updatedAt", &T::updatedAt),
                      field("deletedAt", &T::deletedAt),
                      field("taskKey", &T::taskKey)};
}
json::Value encode(const PhoneTrashedTask &task);

} // namespace pairwell
